// The kinds' JSON texts: each written once and read back.

#include <gtest/gtest.h>

#include "model/records/record_kinds.h"

using namespace zuvo::app;

// Each kind goes to its text and back, so two kinds sharing a text would fail. The lists are
// written by hand: a new kind is tested only once it is added here.
TEST(RecordKinds, EveryKindReadsBackFromItsText) {
    for (Role r : {Role::Dialogue, Role::Music, Role::Sfx, Role::Unassigned}) EXPECT_EQ(roleFromText(text(r)), r);
    for (CleanMode m : {CleanMode::Off, CleanMode::Gentle, CleanMode::Firm, CleanMode::Custom})
        EXPECT_EQ(cleanModeFromText(text(m)), m);
    for (PairSide s : {PairSide::Left, PairSide::Right}) EXPECT_EQ(pairSideFromText(text(s)), s);
    for (RoleSource s : {RoleSource::Manual, RoleSource::Map, RoleSource::Name, RoleSource::ResolveTrackNames})
        EXPECT_EQ(roleSourceFromText(text(s)), s);
}

// The literal texts are pinned because saved projects hold them; the round trip above would still
// pass if a text changed in both directions.
TEST(RecordKinds, TextsAreThoseOfTheProjectFiles) {
    EXPECT_EQ(text(Role::Unassigned), "unassigned");
    EXPECT_EQ(text(CleanMode::Custom), "custom");
    EXPECT_EQ(text(PairSide::Right), "R");
    EXPECT_EQ(text(RoleSource::ResolveTrackNames), "resolve-track-names");
}

// Matching is exact: another case, an empty text or only the start of a text gives no kind.
TEST(RecordKinds, OtherTextsNameNoKind) {
    EXPECT_FALSE(roleFromText("Dialogue"));
    EXPECT_FALSE(cleanModeFromText(""));
    EXPECT_FALSE(pairSideFromText("l"));
    EXPECT_FALSE(roleSourceFromText("resolve"));
}
