// Renders every control in every state (normal, hover, pressed, focused,
// disabled) in both styles and both schemes, checks the sizes and colours
// that matter, and keeps one sheet per palette for a person to look at:
// ${build}/artefacts/controls/gallery-<style>-<scheme>.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include "controls/info_button.h"
#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/pill_switch.h"
#include "controls/reset_button.h"
#include "controls/segmented.h"
#include "controls/step_slider.h"
#include "edit_log.h"
#include "shell/core/settings.h"
#include "shell/theme/typo.h"

namespace zuvo::app {
namespace {

enum class State { normal, hover, pressed, focused, disabled };
// The order is also the order of the columns on the sheet, whose loops count to 5.
constexpr State kStates[] = {State::normal, State::hover, State::pressed, State::focused, State::disabled};
const char* name(State s) {
    switch (s) {
    case State::normal:
        return "normal";
    case State::hover:
        return "hover";
    case State::pressed:
        return "pressed";
    case State::focused:
        return "focused";
    case State::disabled:
        return "disabled";
    }
    // Reached for a value outside the enum alone; the switch has no default, so a compiler that
    // checks enum switches can report a state left out.
    return "";
}

// The settings the sliders speak their values with.
const Settings& gallerySettings() {
    // Function-local statics, made on the first call and destroyed in reverse: the settings go
    // before the directory that holds their file is removed.
    static QTemporaryDir dir;
    static const Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    return settings;
}

// One control of the gallery. It holds a recipe and not a widget, because every state gets a newly
// made control that render() deletes again.
struct Row {
    QString name;
    std::function<Control*(QWidget* host)> make;
    // QPoint(0, 0) counts as null, so the exact top left corner cannot be asked for.
    QPoint pressAt; // where "pressed" holds the mouse; the centre when null
};

// Dark enough that a lit raised face is expected to carry white text, which the text colour checks
// rely on.
const QColor kTint(40, 90, 170);

// The names serve as map keys as well as labels on the sheet, so they have to be unique, and the
// checks look rows up by the exact string: renaming one here means renaming it there.
std::vector<Row> rows() {
    // The inner function keeps its own copy of the spec, so it can build the same button again for
    // each state after this call has returned.
    auto key = [](KeyButtonSpec spec) { return [spec](QWidget* h) -> Control* { return new KeyButton(spec, h); }; };
    return {
        {"key: text", key({.label = "Import audio", .icon = "plus"})},
        {"key: symbol", key({.icon = "gearshape", .minWidthPx = 26, .help = "Settings"})},
        {"key: on", key({.label = "20 s", .icon = "scope", .on = true})},
        {"key: on, tint", key({.label = "Film / TV", .on = true, .tint = kTint, .compact = true})},
        {"key: prominent", key({.label = "Export WAV file…", .icon = "square.and.arrow.up", .prominent = true})},
        {"segmented",
         [](QWidget* h) -> Control* {
             auto* s = new Segmented({.labels = {"Original", "Processed"}}, h);
             // The text colour checks count on this choice: they read segment 1 as the chosen one
             // and segment 0 as the other.
             s->setSelected(1);
             return s;
         }},
        {"segmented: tints, compact",
         [](QWidget* h) -> Control* {
             auto* s = new Segmented({.labels = {"dialogue", "music", "sfx"},
                                      .tints = QList<QColor>{kTint, QColor(60, 140, 90), QColor(230, 200, 120)},
                                      .compact = true},
                                     h);
             s->setSelected(0);
             return s;
         }},
        {"segmented: muted",
         [](QWidget* h) -> Control* {
             auto* s = new Segmented({.labels = {"Original", "Processed"}, .muted = true}, h);
             // The opposite choice to the plain row, so that segment 1 is the one not chosen when
             // the muted text is checked.
             s->setSelected(0);
             return s;
         }},
        {"level slider",
         [](QWidget* h) -> Control* {
             auto* s =
                 new LevelSlider(gallerySettings(), {.lo = -30, .hi = 0, .step = 1, .fine = 0.1, .defaultValue = 0}, h);
             // Two thirds of the way through -30 to 0, so the left end, where the test looks for
             // lit fill, lies well below the value.
             s->setValue(-10);
             return s;
         }},
        {"level slider: tint",
         [](QWidget* h) -> Control* {
             auto* s = new LevelSlider(gallerySettings(), {.tint = kTint, .lo = -60, .hi = 12}, h);
             s->setValue(0);
             return s;
         }},
        {"param field",
         [](QWidget* h) -> Control* {
             auto* f = new ParamField({.lo = -60,
                                       .hi = 12,
                                       .step = 0.5,
                                       .fine = 0.1,
                                       .decimals = 1,
                                       .unit = "dB",
                                       .showSign = true,
                                       .lang = Lang::ro,
                                       .widthPx = 70},
                                      h);
             f->setValue(3.25);
             return f;
         }},
        {"step slider", [](QWidget* h) -> Control* { return new StepSlider(5, 2, std::nullopt, h); }},
        {"pill: off", [](QWidget* h) -> Control* { return new PillSwitch(false, h); }},
        {"pill: on", [](QWidget* h) -> Control* { return new PillSwitch(true, h); }},
        {"info", [](QWidget* h) -> Control* { return new InfoButton("Explanation", "About", h); }},
        {"reset", [](QWidget* h) -> Control* { return new ResetButton(Lang::en, false, h); }},
        {"reset: compact", [](QWidget* h) -> Control* { return new ResetButton(Lang::ro, true, h); }},
    };
}

// Works out the colour expected when `top` is laid over an opaque `bottom`, channel by channel: b
// + (t - b) * alpha. Black at 0.16 over white gives 255 * 0.84, about 214. The alpha of the two
// colours themselves is ignored.
QColor over(const QColor& bottom, const QColor& top, double alpha) {
    auto mix = [&](double b, double t) { return b + (t - b) * alpha; };
    return QColor::fromRgbF(float(mix(bottom.redF(), top.redF())), float(mix(bottom.greenF(), top.greenF())),
                            float(mix(bottom.blueF(), top.blueF())));
}

// Sums the differences of the three channels, from 0 to 765, so a tolerance of 12 may be 4 in each
// channel or 12 in a single one. Alpha does not count.
double distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of the ink in `area`: the pixel furthest from the area's own
// background (its most common colour), which the stems of the glyphs cover whole.
QColor ink(const QImage& image, const QRect& area) {
    // Counts exact colours. The area has to hold at least one pixel, or there would be no most
    // common colour to take below.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
    // Starting from the background means that an area of one single colour returns that colour,
    // and a check for text of another colour then fails instead of passing by chance.
    QColor best = background;
    for (const auto& [rgb, n] : counts)
        if (distance(QColor(rgb), background) > distance(best, background)) best = QColor(rgb);
    return best;
}

// A macro and not a function, so that a failure is reported at the line of the check. `actual` and
// `expected` appear again in the message, which is built on failure, so they should have no side
// effects.
#define EXPECT_COLOUR_NEAR(actual, expected, tolerance, why)                                                           \
    EXPECT_LE(distance(actual, expected), tolerance)                                                                   \
        << why << ": " << (actual).name().toStdString() << " vs " << (expected).name().toStdString()

// The parameter is a direction and whether the scheme is dark; the whole test runs once for each
// pair listed at the end.
class Gallery : public ::testing::TestWithParam<std::pair<Direction, bool>> {
protected:
    // Renders one control in one state over the window background.
    QImage render(QWidget& host, const Row& row, State state, const Palette& p, QSize* size = nullptr) {
        // Made under the host, which already carries the palette and is the active window; without
        // the latter, the focused state could not take the keyboard.
        Control* c = row.make(&host);
        const QSize hint = c->sizeHint();
        // A control that stretches has no telling width of its own, so it gets 160, a number the
        // step slider's check counts on again. The others keep the size they ask for.
        c->resize(c->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ? QSize(160, hint.height()) : hint);
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden widget cannot hold the focus.
        c->show();
        if (size) *size = c->size();
        const QPoint at = row.pressAt.isNull() ? c->rect().center() : row.pressAt;
        switch (state) {
        case State::normal:
            break;
        case State::hover:
            // Sets what underMouse() reads without moving a pointer; no enter event is sent.
            c->setAttribute(Qt::WA_UnderMouse);
            break;
        case State::pressed:
            // Held down on purpose: the picture is taken while the button is pressed, and the
            // release follows after it.
            QTest::mousePress(c, Qt::LeftButton, {}, at);
            break;
        case State::focused:
            // Set before the focus moves, so that the window already looks keyboard-driven when
            // the control learns of its focus.
            c->window()->setAttribute(Qt::WA_KeyboardFocusChange); // as a Tab key leaves it
            c->setFocus(Qt::TabFocusReason);
            break;
        case State::disabled:
            c->setEnabled(false);
            break;
        }
        QImage image(c->size(), QImage::Format_ARGB32);
        // DrawChildren without the window background flag leaves this fill in place, so
        // see-through parts of a control blend with the palette's background as they would in a
        // window.
        image.fill(p.bg);
        c->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Ends the press before the control is deleted, so no button stays down for the next one.
        // Whatever the release triggers comes too late for the picture.
        if (state == State::pressed) QTest::mouseRelease(c, Qt::LeftButton, {}, at);
        delete c;
        return image;
    }
};

// Renders all rows in all states first, then samples the kept pictures and finally lays them out
// on the sheet. The checks come after the loop because many of them compare two states of the same
// control.
TEST_P(Gallery, EveryControlInEveryState) {
    const auto [direction, dark] = GetParam();
    const Palette p = palette(direction, dark);
    const QString sheetName = QString("gallery-%1-%2").arg(rawValue(direction), dark ? "dark" : "light");

    QWidget host;
    host.resize(400, 200);
    setThemePalette(&host, p);
    showActive(&host);

    const std::vector<Row> all = rows();
    std::map<std::pair<QString, State>, QImage> cells;
    std::map<QString, QSize> sizes;
    for (const Row& row : all)
        for (const State s : kStates) {
            QSize size;
            cells[{row.name, s}] = render(host, row, s, p, &size);
            // Overwritten by each state in turn, so the checks see the size from the last one.
            sizes[row.name] = size;
        }
    // at() throws for a name that is not in the table, where [] would quietly add an empty
    // picture. The explicit return type hands out the stored image without a copy.
    auto cell = [&](const char* row, State s) -> const QImage& { return cells.at({row, s}); };
    // The face starts this far inside the widget on each side, so sample points are written as o
    // plus a place on the face, and o minus something lies in the ring's room.
    const int o = Control::kOutsetPx;

    // Sizes: faces plus the focus ring's room on every side.
    EXPECT_EQ(sizes["key: text"].height(), 26 + 2 * o);
    EXPECT_EQ(sizes["key: on, tint"].height(), 22 + 2 * o);
    EXPECT_EQ(sizes["key: symbol"].width(), 26 + 2 * o);
    EXPECT_EQ(sizes["segmented"].height(), 26 + 2 * o);
    EXPECT_EQ(sizes["segmented: tints, compact"].height(), 22 + 2 * o);
    EXPECT_EQ(sizes["level slider"].height(), 18 + 2 * o);
    EXPECT_EQ(sizes["step slider"].height(), 22 + 2 * o);
    EXPECT_EQ(sizes["pill: on"], QSize(38 + 2 * o, 20 + 2 * o));
    EXPECT_EQ(sizes["reset"].height(), 22 + 2 * o);
    EXPECT_GE(sizes["reset"].width(), 56 + 2 * o);
    // The width from the spec as it stands, with no outset added, unlike the buttons above.
    EXPECT_EQ(sizes["param field"].width(), 70);

    // Key button: focus ring 2 outside the face, press shade, disabled opacity.
    {
        const int midY = sizes["key: text"].height() / 2;
        // One point 2 pixels left of the face, where the ring runs, and one 4 pixels inside it,
        // past the outline but before the label.
        const QPoint ring(o - 2, midY), face(o + 4, midY);
        EXPECT_COLOUR_NEAR(cell("key: text", State::focused).pixelColor(ring), p.accent, 40, "focus ring");
        EXPECT_COLOUR_NEAR(cell("key: text", State::normal).pixelColor(ring), p.bg, 40, "no ring");
        // The resting colour is the base for the next checks, so they hold for flat and raised
        // faces alike: pressing turns a channel of 200 into 200 * 0.84 = 168.
        const QColor rest = cell("key: text", State::normal).pixelColor(face);
        EXPECT_COLOUR_NEAR(cell("key: text", State::pressed).pixelColor(face), over(rest, Qt::black, 0.16), 6,
                           "press shade");
        // No tolerance at all: the pixel has to be the same with and without the mouse.
        EXPECT_COLOUR_NEAR(cell("key: text", State::hover).pixelColor(face), rest, 0, "no hover look");
        // A disabled face lets the background through: with 240 behind and 200 at rest, a channel
        // becomes 240 - 40 * 0.45 = 222.
        EXPECT_COLOUR_NEAR(cell("key: text", State::disabled).pixelColor(face), over(p.bg, rest, 0.45), 14, "45 %");
        const QColor resetRest = cell("reset", State::normal).pixelColor(face);
        // The two opacities multiply, 0.45 * 0.4 = 0.18, so less than a fifth of the resting look
        // remains.
        EXPECT_COLOUR_NEAR(cell("reset", State::disabled).pixelColor(face), over(p.bg, resetRest, 0.45 * 0.4), 6,
                           "reset: 40 % over 45 %");
        const QColor prominent = cell("key: prominent", State::normal).pixelColor(face);
        if (p.flat) {
            EXPECT_COLOUR_NEAR(prominent, p.accent, 6, "flat prominent: solid accent");
        }
        // Row 18 of a face 26 high lies in its lower part, where the gradient has come closer to
        // accentLow; the wide tolerance covers the rest of the way.
        const QColor on = cell("key: on", State::normal).pixelColor(QPoint(o + 4, o + 18));
        if (p.flat) {
            EXPECT_COLOUR_NEAR(on, over(p.bg, p.accent, p.dark ? 0.20 : 0.13), 6, "flat on: translucent accent");
        } else {
            EXPECT_COLOUR_NEAR(on, p.accentLow, 45, "accent gradient");
        }
    }

    // Pill switch: the lit layer only while on.
    {
        // Sampled right of the middle while off and left of it while on, so that the knob does not
        // cover the track in either picture.
        const QColor off = cell("pill: off", State::normal).pixelColor(QPoint(o + 30, o + 10));
        EXPECT_COLOUR_NEAR(off, p.well, 6, "off: only the track");
        const QColor on = cell("pill: on", State::normal).pixelColor(QPoint(o + 8, o + 10));
        if (p.flat) {
            EXPECT_COLOUR_NEAR(on, over(p.well, p.accent, p.dark ? 0.55 : 0.75), 6, "flat lit layer");
        } else {
            EXPECT_COLOUR_NEAR(on, over(p.well, p.accentLow, 0.95), 60, "accent gradient at 95 %");
        }
    }

    // Step slider: dots up to the chosen one in the accent, the rest in line.
    {
        const int midY = sizes["step slider"].height() / 2;
        // The way the knob's centre can travel: the width of 160 less both outsets and the knob's
        // 15. Five dots make four gaps, so dot i, counted from 0, sits at o + 7.5 + L * i / 4. Dot
        // 2 is the chosen one, under the knob, so its neighbours 1 and 3 are read.
        const double L = 160 - 2 * o - 15;
        const QImage& img = cell("step slider", State::normal);
        EXPECT_COLOUR_NEAR(img.pixelColor(int(o + 7.5 + L / 4), midY), p.accent, 30, "dot 1 lit");
        EXPECT_COLOUR_NEAR(img.pixelColor(int(o + 7.5 + L * 3 / 4), midY), p.line, 30, "dot 3 unlit");
    }

    // Level slider: the focus ring is a capsule beyond the track's ends.
    {
        const int midY = sizes["level slider"].height() / 2;
        // A 1.5-pixel ring centred 2 pixels out covers most of that pixel.
        const QColor ring = cell("level slider", State::focused).pixelColor(o - 2, midY);
        // The ring covers the pixel in part, so it is asked to be nearer to the accent than to the
        // background, not to match a colour.
        EXPECT_LT(distance(ring, p.accent), distance(ring, p.bg)) << "slider ring";
        EXPECT_COLOUR_NEAR(cell("level slider", State::normal).pixelColor(o - 2, midY), p.bg, 6, "no ring");
        const QColor fill = cell("level slider", State::normal).pixelColor(o + 3, midY);
        EXPECT_GT(distance(fill, p.well), 20) << "lit fill from the left end";
    }

    // Text colours: on the lit faces, in the chosen and other segments, in the field.
    {
        // Cuts 8 pixels off the face at the sides and 5 at the top and bottom, so that ink() does
        // not mistake an outline or highlight for the text.
        auto label = [&](const char* row) {
            const QSize sz = sizes[row];
            return QRect(o + 8, o + 5, sz.width() - 2 * o - 16, sz.height() - 2 * o - 10);
        };
        EXPECT_COLOUR_NEAR(ink(cell("key: prominent", State::normal), label("key: prominent")), p.onAccent, 12,
                           "prominent text");
        EXPECT_COLOUR_NEAR(ink(cell("key: text", State::normal), label("key: text")), p.text, 12, "resting text");
        // A flat face is just tinted lightly and keeps the ordinary text colour, while a raised
        // one is filled with the dark tint and needs white.
        EXPECT_COLOUR_NEAR(ink(cell("key: on, tint", State::normal), label("key: on, tint")),
                           p.flat ? p.text : QColor(Qt::white), 12, "on with a dark tint");
        QWidget scratch;
        // Never shown: it has the same labels as the rendered switches and is there to tell where
        // their segments lie.
        Segmented probe({.labels = {"Original", "Processed"}}, &scratch);
        const QRect chosen = probe.segmentRect(1).adjusted(4, 3, -4, -3);
        const QRect other = probe.segmentRect(0).adjusted(4, 3, -4, -3);
        EXPECT_COLOUR_NEAR(ink(cell("segmented", State::normal), chosen), p.flat ? p.text : p.onAccent, 12,
                           "chosen segment");
        EXPECT_COLOUR_NEAR(ink(cell("segmented", State::normal), other), p.flat ? p.dim : p.text, 12, "other segment");
        EXPECT_COLOUR_NEAR(ink(cell("segmented: muted", State::normal), probe.segmentRect(1).adjusted(4, 3, -4, -3)),
                           p.dim, 12, "muted, not chosen");
        EXPECT_COLOUR_NEAR(ink(cell("param field", State::normal), QRect(QPoint(0, 0), sizes["param field"])), p.text,
                           12, "field number");
    }

    // The sheet: one row per control, one column per state.
    const int labelW = 170, cellW = 190, rowH = 40;
    // One row more than there are controls, for the headings: 17 controls give 170 + 190 * 5 =
    // 1120 by 40 * 18 = 720 pixels.
    QImage sheet(labelW + cellW * 5, rowH * int(all.size() + 1), QImage::Format_ARGB32);
    sheet.fill(p.bg);
    {
        // The block ends the painter before the sheet is saved.
        QPainter painter(&sheet);
        painter.setFont(Typo::help());
        painter.setPen(p.dim);
        for (int s = 0; s < 5; ++s)
            painter.drawText(QRect(labelW + s * cellW, 0, cellW, rowH), Qt::AlignCenter, name(kStates[s]));
        for (size_t r = 0; r < all.size(); ++r) {
            const int y = rowH * int(r + 1);
            painter.setPen(p.text);
            painter.drawText(QRect(8, y, labelW - 8, rowH), Qt::AlignLeft | Qt::AlignVCenter, all[r].name);
            for (int s = 0; s < 5; ++s) {
                const QImage& img = cells.at({all[r].name, kStates[s]});
                // Centred in the row's height; a stretched control, 160 wide after a margin of 8,
                // leaves 22 pixels before the next column.
                painter.drawImage(labelW + s * cellW + 8, y + (rowH - img.height()) / 2, img);
            }
        }
    }
    const QString dir = QStringLiteral(ZUVO_CONTROLS_ARTEFACTS);
    // mkpath also succeeds when the directory exists, so a repeated run replaces the sheets of the
    // last one.
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.save(dir + "/" + sheetName + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Palettes, Gallery,
                         ::testing::Values(std::pair{Direction::console, false}, std::pair{Direction::console, true},
                                           std::pair{Direction::cabina, false}, std::pair{Direction::cabina, true}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores and must
                             // differ, so the scheme is joined on without a separator.
                             return (rawValue(info.param.first) + (info.param.second ? "Dark" : "Light")).toStdString();
                         });

} // namespace
} // namespace zuvo::app
