#!/usr/bin/env bash
# Grabs of the main window (also in both appearances, at its opening size
# and maximised, and with tracks named without spaces), the inspector column
# at every width the divider allows, Qt's dialogs, the failures of an export
# and a send, a missing file coming back, a render held before any mix, the
# alerts of opening a project and of Help documents nothing can open, the
# exports a start left unsettled, the windows of a start that ends without
# opening the session, a prepared comparison at the inspector's narrowest,
# the notice of files an import refused, fades longer than their track and
# the timeline's scale of a project just opened and of one of three hours,
# and the checks of what the window shows (the question before Open project
# replaces work whose file changed since it was saved, a render's bar and
# Cancel beside a notice, a cancelled render, a missing engine and a held
# render beside a notice, Cancel reached by the keyboard, the segmented
# choices with the keyboard's ring, the alert of a
# document the desktop's opener refuses, the notice of exports a start left
# unsettled set before the window exists, seventeen refused files with long
# names, a fade held by the other with its note, the notice of the
# diagnostics archive, variants under their default names, the video docked
# at the inspector's narrowest, also under a tall banner, the ruler at the
# end of three hours and Clear project's questions), an import cancelled
# midway, a Space after a cancelled render, a cancelled export, a fade
# typed from the keyboard, one of two equal variants in use and an inspector
# widened in a larger window, in the three languages, for review by eye:
#   tools/window-grabs.sh [build folder] [output folder]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
out=$(realpath -m "${2:-$build/artefacts/grabs}")
mkdir -p "$out"
export ZUVO_GRABS=$out
QT_QPA_PLATFORM=offscreen "$build/app/views/inspector/app_views_inspector_test" \
    --gtest_filter='InspectorColumn.GrabsAtEveryWidth'
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$build/app/shell/app_shell_test" \
    --gtest_filter='RealWindow.GrabsForReview:RealWindow.GrabsInBothAppearances:RealWindow.GrabsWithNamesWithoutSpaces:RealWindow.GrabsOfAMissingFileComingBack:RealWindow.GrabsOfAHeldRenderAndOfOpening:RealWindow.GrabsOfAComparisonRefusalsFadesAndTheTimelinesScale'
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$build/app/shell/app_shell_test" \
    --gtest_filter='RealWindow.OpenProjectAsksWhenTheSavedFileIsGoneOrChanged:RealWindow.ARenderKeepsItsBarAndCancelBesideANotice:RealWindow.ADocumentTheOpenerRefusesGetsItsAlert:RealWindow.TheNoticeOfUnsettledExportsReadsAndSaysWhereEachMixIs:RealWindow.EveryFileAnImportRefusesCanBeReadUntilTheNoticeIsClosed'
QT_QPA_PLATFORM=offscreen "$build/app/shell/app_shell_test" --gtest_filter='FailureGrabs.*:StartClaim.GrabsOfTheWindowsAStartShows'
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$build/app/shell/app_shell_test" \
    --gtest_filter='RealWindow.GrabsOfWhatTheWindowTells:RealWindow.TheDockedVideoScrollsWithTheColumnUnderABanner:HeldPlayWindow.ACancelledRenderHoldsNothingAndTheNoticeSaysSo'
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$build/app/shell/app_shell_test" \
    --gtest_filter='StatusBarWindow.WhatTheRenderBecameShowsBesideANotice:StatusBarWindow.CancelIsAButtonForTheKeyboardAndAScreenReader'
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$build/app/shell/app_shell_test" \
    --gtest_filter='KeyboardWindow.SegmentedChoicesAnswerATabBarsKeys:TellingWindow.*:TabWindow.TabReachesEveryTypedFieldAndAFadeIsTypedFromTheKeyboard'
echo "grabs in $out"
