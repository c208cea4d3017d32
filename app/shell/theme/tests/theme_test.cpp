/*
 * Checks the theme from its colour tables to the pixels painted with them. Palettes are compared
 * with expected values for each variant, then surfaces are rendered into images and sampled at
 * chosen points. The remaining tests cover the text and portal values behind a scheme, the signals
 * and repainting of CurrentTheme, and the fonts. The variant table's order is shared: its index
 * also picks the column of kColours and the row of the edge and shadow table.
 */
#include "shell/core/settings.h"
#include "shell/theme/current_theme.h"
#include "shell/theme/surface.h"
#include "shell/theme/system_scheme.h"
#include "shell/theme/theme.h"
#include "shell/theme/typo.h"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace zuvo::app;

namespace {

struct Variant {
    const char* name;
    Direction direction;
    bool dark;
};
// Reordering these entries means reordering the rgb columns of kColours and the rows in
// SwitchesEdgeAndShadow as well, since they are matched by index alone.
constexpr Variant kVariants[] = {
    {"console light", Direction::console, false},
    {"console dark", Direction::console, true},
    {"cabina light", Direction::cabina, false},
    {"cabina dark", Direction::cabina, true},
};

// The opaque colours of each palette, one column per variant as above.
struct ColourRow {
    const char* field;
    // A pointer to member lets one loop read each colour from any palette; the field text serves
    // only to name the colour in a failure message.
    QColor Palette::*member;
    unsigned rgb[4];
};
const ColourRow kColours[] = {
    {"bg", &Palette::bg, {0xE6E6E6, 0x282828, 0xF1EBDD, 0x1B1A17}},
    {"panel", &Palette::panel, {0xEFEFEF, 0x282828, 0xFBF7EC, 0x26241F}},
    {"panelHi", &Palette::panelHi, {0xF6F6F6, 0x212121, 0xFFFDF6, 0x2E2C26}},
    {"well", &Palette::well, {0xFFFFFF, 0x1C1C1C, 0xFFFFFB, 0x14130F}},
    {"line", &Palette::line, {0xC9C9C9, 0x383838, 0xCFC6AE, 0x3C3930}},
    {"raisedTop", &Palette::raisedTop, {0xFFFFFF, 0x343434, 0xFFFFFF, 0x38352D}},
    {"raisedLow", &Palette::raisedLow, {0xF2F2F2, 0x303030, 0xEFE8D6, 0x2A2822}},
    {"text", &Palette::text, {0x1E1E1E, 0xDCDCDC, 0x23211C, 0xF1EBDD}},
    {"dim", &Palette::dim, {0x575757, 0xA6A6A6, 0x6A6556, 0xA9A28F}},
    {"accent", &Palette::accent, {0x2A2A2A, 0xE6E6E6, 0xBE3822, 0xF16A50}},
    {"accentTop", &Palette::accentTop, {0x2E2E2E, 0xE3E3E3, 0xCC4630, 0xFF8167}},
    {"accentLow", &Palette::accentLow, {0x262626, 0xD6D6D6, 0xBE3822, 0xD9553C}},
    {"accentEdge", &Palette::accentEdge, {0x111111, 0x9A9A9A, 0x8E2612, 0x8E2612}},
    {"onAccent", &Palette::onAccent, {0xFFFFFF, 0x161616, 0xFFFFFF, 0x1B0A06}},
    {"dialogue", &Palette::dialogue, {0x4376A1, 0x4376A1, 0x2A4A8F, 0x7FA2F0}},
    {"music", &Palette::music, {0x448F64, 0x448F64, 0x276F50, 0x62C096}},
    {"sfx", &Palette::sfx, {0xA25F7A, 0xA25F7A, 0xBE3822, 0xF16A50}},
    {"warn", &Palette::warn, {0x8A5D00, 0xE0A33A, 0x8A4B00, 0xE9A14B}},
    {"dialogueW", &Palette::dialogueW, {0xECF3F8, 0xECF3F8, 0xFFFFFF, 0xFFFFFF}},
    {"musicW", &Palette::musicW, {0xDBF0E4, 0xDBF0E4, 0xFFFFFF, 0xFFFFFF}},
    {"sfxW", &Palette::sfxW, {0xFFE0EB, 0xFFE0EB, 0xFFFFFF, 0xFFFFFF}},
};

constexpr int kSwatchPx = 8;

// One square per palette colour, in the order of kColours.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget* parent = nullptr) : QWidget(parent) {
        // The 21 rows of kColours at 8 pixels each give a strip of 168 by 8.
        resize(kSwatchPx * int(std::size(kColours)), kSwatchPx);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Reads the palette through the parent chain, so the swatch also tests that a window hands
        // its palette down.
        const Palette pal = themePalette(this);
        for (size_t i = 0; i < std::size(kColours); ++i)
            p.fillRect(int(i) * kSwatchPx, 0, kSwatchPx, kSwatchPx, pal.*(kColours[i].member));
    }
};

QImage render(QWidget& widget, QColor background) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    // Passing DrawChildren alone leaves out the window background, so the image keeps the given
    // background wherever the widget paints nothing. That is what lets the corner and shadow tests
    // see uncovered pixels.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The expected result of painting top at the given alpha on an opaque base, channel by channel.
// White at 0.04 on a grey of 40 gives 40 + 215 * 0.04 = 48.6, rounded to 49. The same formula
// serves as a gradient step, with the position as alpha.
QColor over(QColor base, QColor top, double alpha) {
    auto mix = [&](int b, int t) { return int(std::lround(b + (t - b) * alpha)); };
    return QColor(mix(base.red(), top.red()), mix(base.green(), top.green()), mix(base.blue(), top.blue()));
}

// Compares each channel on its own; the tolerance absorbs rounding in blending and gradients.
void expectNear(QColor actual, QColor expected, int tolerance, const std::string& what) {
    EXPECT_LE(std::abs(actual.red() - expected.red()), tolerance) << what;
    EXPECT_LE(std::abs(actual.green() - expected.green()), tolerance) << what;
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), tolerance) << what;
}

TEST(Palette, SwatchShowsEveryColourOfEveryVariant) {
    for (size_t v = 0; v < std::size(kVariants); ++v) {
        QWidget window;
        Swatch swatch(&window);
        setThemePalette(&window, palette(kVariants[v].direction, kVariants[v].dark));
        const QImage image = render(swatch, Qt::magenta);
        for (size_t i = 0; i < std::size(kColours); ++i) {
            // Samples the middle of each square, at x = i * 8 + 4 and y = 4, well away from its
            // neighbours. Magenta showing through would mean that a square was not painted.
            const QColor got = image.pixelColor(int(i) * kSwatchPx + kSwatchPx / 2, kSwatchPx / 2);
            EXPECT_EQ(got.rgb(), QColor::fromRgb(kColours[i].rgb[v]).rgb())
                << kVariants[v].name << " " << kColours[i].field;
        }
    }
}

TEST(Palette, SwitchesEdgeAndShadow) {
    struct Row {
        double edgeAlpha, shadow;
        bool dark, flat;
    };
    const Row rows[] = {
        {0.8, 0.1, false, true}, {0.04, 0.3, true, true}, {0.8, 0.14, false, false}, {0.07, 0.45, true, false}};
    for (size_t v = 0; v < std::size(kVariants); ++v) {
        const Palette p = palette(kVariants[v].direction, kVariants[v].dark);
        // The edge is white in all four variants, and only its opacity differs. The mask drops the
        // alpha byte so that the colour is compared alone.
        EXPECT_EQ(p.edge.rgb() & 0xFFFFFF, 0xFFFFFFu) << kVariants[v].name;
        // QColor keeps alpha as an integer, so a fraction such as 0.04 does not come back exactly;
        // the shadow is a plain double and gets the stricter check below.
        EXPECT_NEAR(p.edge.alphaF(), rows[v].edgeAlpha, 0.002) << kVariants[v].name;
        EXPECT_DOUBLE_EQ(p.shadow, rows[v].shadow) << kVariants[v].name;
        EXPECT_EQ(p.dark, rows[v].dark) << kVariants[v].name;
        EXPECT_EQ(p.flat, rows[v].flat) << kVariants[v].name;
        // Clipped bodies go with the flat style, so both are checked against the same column.
        EXPECT_EQ(p.clipBodies, rows[v].flat) << kVariants[v].name;
        EXPECT_EQ(p.cornerPx, 4.0) << kVariants[v].name;
    }
    const Palette cabinaDark = palette(Direction::cabina, true);
    // In this variant the accent and the sfx colour are meant to stay the same, 0xF16A50 in the
    // table above.
    EXPECT_EQ(cabinaDark.accent, cabinaDark.sfx);
}

TEST(Palette, WidgetWithoutAPaletteUsesConsoleDark) {
    QWidget lonely;
    // With no property on the widget and no parent to ask, the lookup ends at the default palette.
    EXPECT_EQ(themePalette(&lonely).bg, QColor(0x28, 0x28, 0x28));
    EXPECT_TRUE(themePalette(&lonely).dark);
    // A null widget skips the search altogether and gets the same default; flat tells it apart
    // from the cabina palettes.
    EXPECT_TRUE(themePalette(nullptr).flat);
}

// Renders the three kinds in each of the four variants and works out the expected pixels from the
// palette, layer by layer, in the same order as paintSurface().
TEST(Surface, FillOutlineAndInnerEdgeOfEveryKindAndVariant) {
    const QColor background = Qt::magenta;
    for (const Variant& v : kVariants) {
        const Palette pal = palette(v.direction, v.dark);
        for (const SurfaceKind kind : {SurfaceKind::panel, SurfaceKind::raised, SurfaceKind::inset}) {
            QWidget window;
            setThemePalette(&window, pal);
            Surface surface(kind, &window);
            surface.resize(80, 60);
            const QImage image = render(surface, background);
            const QRect shape = surface.shapeRect();
            // The middle column is far from the rounded corners, so the rows sampled there are
            // straight edges with full coverage.
            const int cx = shape.center().x();
            const std::string what = std::string(v.name) + " kind " + std::to_string(int(kind));

            // Top outline row, then the inner edge one row below it.
            expectNear(image.pixelColor(cx, shape.top()), pal.line, 1, what + " outline");
            // The outline has the same colour all the way round, unlike the inner edge, which
            // fades on its way down.
            expectNear(image.pixelColor(shape.left(), shape.center().y()), pal.line, 1, what + " side");

            QColor fillTop, fillMid;
            QColor edge = pal.edge;
            double edgeAlpha = pal.edge.alphaF();
            switch (kind) {
            case SurfaceKind::panel:
                fillTop = fillMid = pal.panel;
                break;
            case SurfaceKind::inset:
                fillTop = fillMid = pal.well;
                // Mirrors the black shading that paintSurface() uses for insets in place of the
                // palette's edge; the two pairs of opacities must be changed together.
                edge = Qt::black;
                edgeAlpha = pal.dark ? 0.55 : 0.1;
                break;
            case SurfaceKind::raised: {
                fillTop = pal.raisedTop;
                // The position of the centre row in the fill gradient, measured at the middle of
                // the pixel. A raised 80 by 60 surface has a shape 56 high starting at row 1, so
                // row 28 gives (28 + 0.5 - 1) / 56, about 0.49.
                const double t = (shape.center().y() + 0.5 - shape.top()) / shape.height();
                fillMid = over(pal.raisedTop, pal.raisedLow, t);
                break;
            }
            }
            // The looser tolerance allows for the fade, and for a raised fill's own gradient, both
            // of which have already moved on a little at the centre of this pixel.
            expectNear(image.pixelColor(cx, shape.top() + 1), over(fillTop, edge, edgeAlpha), 3, what + " inner edge");
            // The centre lies outside both bands, so it shows the fill alone. The check after it
            // samples the inner edge's own column two rows lower, just past the point where the
            // fade reaches zero.
            expectNear(image.pixelColor(cx, shape.center().y()), fillMid, 2, what + " fill");
            // The inner edge fades out by the middle.
            expectNear(image.pixelColor(shape.left() + 1, shape.center().y() + 2), fillMid, 2, what + " edge gone");
        }
    }
}

TEST(Surface, RadiusShapesTheCorners) {
    const Palette pal = palette(Direction::console, false);
    QWidget window;
    setThemePalette(&window, pal);
    Surface square(SurfaceKind::inset, &window, 0.0);
    Surface rounded(SurfaceKind::inset, &window);
    square.resize(40, 30);
    rounded.resize(40, 30);
    // An inset has no shadow margins, so its shape starts at pixel (0, 0). With radius 0 the
    // outline covers that pixel completely and the colour must match exactly.
    EXPECT_EQ(render(square, Qt::magenta).pixelColor(0, 0), pal.line);
    // With the palette's radius of 4 the curve misses the first pixel: its nearest point to the
    // arc's centre, (1, 1), is about 4.24 away from (4, 4).
    EXPECT_EQ(render(rounded, Qt::magenta).pixelColor(0, 0), QColor(Qt::magenta));
}

TEST(Surface, OnlyRaisedCastsAShadow) {
    const Palette pal = palette(Direction::cabina, true); // shadow 0.45, so 0.225 on the card
    QWidget window;
    setThemePalette(&window, pal);
    for (const SurfaceKind kind : {SurfaceKind::panel, SurfaceKind::raised, SurfaceKind::inset}) {
        Surface surface(kind, &window);
        surface.resize(80, 60);
        const QImage image = render(surface, Qt::white);
        const QRect shape = surface.shapeRect();
        // For a raised surface this is the first row under the shape, inside the room that
        // shadowMargins() keeps for the shadow.
        const QColor below = image.pixelColor(shape.center().x(), shape.bottom() + 1);
        if (kind == SurfaceKind::raised) {
            EXPECT_EQ(shape, QRect(0, 0, 80, 60).marginsRemoved(shadowMargins(kind)));
            EXPECT_LT(below.red(), 255 - 20);                   // visibly darker
            // Full shadow opacity on white would give 255 * 0.775, about 197; the blur can only
            // lighten that, and 2 is left for rounding. Together with the check above, the value
            // must lie between 195 and 235.
            EXPECT_GT(below.red(), int(255 * (1 - 0.225)) - 2); // never past the shadow opacity
        } else {
            // The other kinds reserve no margins, so their shape fills the widget and leaves no
            // room for a shadow.
            EXPECT_EQ(shape, QRect(0, 0, 80, 60));
        }
    }
}

TEST(Scheme, AppearanceAndDirectionTexts) {
    EXPECT_EQ(appearanceFromRaw(QStringLiteral("light")), Appearance::light);
    // Matching is case-sensitive: the raw text is lower case, and "Dark" is only the label shown
    // to the user.
    EXPECT_EQ(appearanceFromRaw(QStringLiteral("Dark")), std::nullopt);
    EXPECT_EQ(directionFromRaw(QStringLiteral("cabina")), Direction::cabina);
    EXPECT_EQ(directionFromRaw(QStringLiteral("tape")), std::nullopt);
    EXPECT_EQ(rawValue(Appearance::system), QStringLiteral("system"));
    EXPECT_EQ(rawValue(Direction::console), QStringLiteral("console"));
    // Following the system is not a scheme in itself, so there is no value to return; isDark()
    // then goes by the desktop's scheme, while a forced appearance overrides it in both
    // directions.
    EXPECT_EQ(scheme(Appearance::system), std::nullopt);
    EXPECT_TRUE(isDark(Appearance::system, ColorScheme::dark));
    EXPECT_FALSE(isDark(Appearance::light, ColorScheme::dark));
    EXPECT_TRUE(isDark(Appearance::dark, ColorScheme::light));
    EXPECT_EQ(label(Appearance::dark, Lang::en), QStringLiteral("Dark"));
    EXPECT_EQ(label(Appearance::system, Lang::en), QStringLiteral("System"));
}

// Covers the plain numbers, values wrapped once and twice, and two that cannot be read as a
// number. The text "dark" gives light because only the number 1 means dark.
TEST(Scheme, PortalValues) {
    struct Case {
        QVariant value;
        ColorScheme expected;
    };
    const Case cases[] = {
        {QVariant::fromValue(1u), ColorScheme::dark},
        {QVariant::fromValue(2u), ColorScheme::light},
        {QVariant::fromValue(0u), ColorScheme::light},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), ColorScheme::dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), ColorScheme::dark},
        {QVariant(QStringLiteral("dark")), ColorScheme::light},
        {QVariant(), ColorScheme::light},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemScheme::fromPortalValue(c.value), c.expected);
}

TEST(CurrentTheme, FollowsSettingsAndSystem) {
    QTemporaryDir dir;
    // A file in a fresh temporary folder starts without stored values, so the first checks see the
    // defaults.
    Settings settings(dir.filePath(QStringLiteral("s.json")));
    SystemScheme system(ColorScheme::light, nullptr);
    CurrentTheme theme(settings, system);
    QWidget window;
    theme.applyTo(&window);
    // The spy starts before the first change, so its final count covers the whole sequence below.
    QSignalSpy spy(&theme, &CurrentTheme::changed);

    EXPECT_EQ(theme.direction(), Direction::console);
    EXPECT_EQ(theme.appearance(), Appearance::system);
    EXPECT_FALSE(theme.dark());

    // Calls the private slot by name with the arguments a portal signal would carry, so no session
    // bus is needed. Within one thread the call is direct, and the result can be checked straight
    // away.
    QMetaObject::invokeMethod(&system, "onSettingChanged", Q_ARG(QString, "org.freedesktop.appearance"),
                              Q_ARG(QString, "color-scheme"),
                              Q_ARG(QDBusVariant, QDBusVariant(QVariant::fromValue(1u))));
    EXPECT_TRUE(theme.dark());
    // The window was registered with applyTo() only once, so its new background shows that
    // changed() reached it.
    EXPECT_EQ(themePalette(&window).bg, QColor(0x28, 0x28, 0x28));

    settings.setText(QStringLiteral("appearance"), QStringLiteral("light")); // wins over the system
    settings.setText(QStringLiteral("direction"), QStringLiteral("cabina"));
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(themePalette(&window).bg, QColor(0xF1, 0xEB, 0xDD));

    // From here the stored appearance no longer forces a scheme, and the dark value set on the
    // system earlier takes effect again.
    settings.setText(QStringLiteral("appearance"), QStringLiteral("sepia")); // unknown: system
    settings.setText(QStringLiteral("direction"), QStringLiteral("tape"));
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.direction(), Direction::console);
    settings.setText(QStringLiteral("lang"), QStringLiteral("en")); // not a theme key
    // One signal for the system's change and one for each of the four writes to appearance and
    // direction; the write to lang adds none.
    EXPECT_EQ(spy.count(), 5);
}

TEST(Typo, PixelSizesAndWeights) {
    struct Case {
        const QFont& font;
        int px;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {Typo::title(), 14, QFont::DemiBold},        {Typo::sheetTitle(), 16, QFont::DemiBold},
        {Typo::label(), 12, QFont::Medium},          {Typo::control(), 12, QFont::Medium},
        {Typo::controlCompact(), 11, QFont::Medium}, {Typo::help(), 11, QFont::Normal},
        {Typo::badge(), 11, QFont::Medium},
    };
    for (const Case& c : cases) {
        // pixelSize() returns -1 for a font sized in points, so this also checks that the size was
        // set in pixels.
        EXPECT_EQ(c.font.pixelSize(), c.px);
        EXPECT_EQ(c.font.weight(), c.weight);
    }
}

} // namespace
