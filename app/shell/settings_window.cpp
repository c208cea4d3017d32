/*
 * Builds a form of three segment rows, a cache size box and two notes, and keeps it in step with
 * the settings store. A click or pick writes one value to the store and changes no widget state
 * here; the store's changed() signal leads to refresh(), which sets captions, selection and
 * height, so a change made elsewhere takes the same path. The row number ties labels_, segments_,
 * keys_, choices() and the selected values in refresh() together, so these must keep one order.
 */
#include "shell/settings_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "controls/key_button.h"
#include "shell/core/lang.h"
#include "shell/core/settings.h"
#include "shell/theme/theme.h"

namespace zuvo::app {

namespace {

const QString kDirection = QStringLiteral("direction");
const QString kAppearance = QStringLiteral("appearance");
const QString kLang = QStringLiteral("lang");
const QString kCache = QStringLiteral("cacheMaxMB");

// Must equal the sizes of segments_ and keys_ in the class; labels_ has one entry more, index 3,
// for the cache row.
constexpr int kSegmentRows = 3;

} // namespace

SettingsWindow::SettingsWindow(Settings& settings, QWidget* parent) : ThemedWindow(parent), settings_(settings) {
    setObjectName(QStringLiteral("settings"));
    setFixedWidth(kWidthPx);

    auto* form = new QFormLayout(this);
    form->setContentsMargins(kMarginPx, kMarginPx, kMarginPx, kMarginPx);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    keys_ = {kDirection, kAppearance, kLang};
    for (int row = 0; row < kSegmentRows; ++row) addSegmentRow(row, form, keys_[size_t(row)]);

    labels_[3] = new QLabel(this);
    cache_ = new QComboBox(this);
    // The megabytes travel as item data, so storing a pick and finding the stored value do not
    // depend on the caption.
    for (const int mb : kCacheChoicesMB) cache_->addItem(cacheCaption(mb), mb);
    // activated() fires for a user's pick but not for setCurrentIndex(), so refresh() can show a
    // value without writing it back.
    connect(cache_, &QComboBox::activated, this,
            [this](int index) { settings_.setInteger(kCache, cache_->itemData(index).toInt()); });
    form->addRow(labels_[3], cache_);

    QFont caption;
    caption.setPixelSize(11);
    cacheNote_ = new QLabel(this);
    settingsNote_ = new QLabel(this);
    for (QLabel* note : {cacheNote_, settingsNote_}) {
        note->setFont(caption);
        note->setWordWrap(true);
        markSecondary(note);
        form->addRow(note);
    }

    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == kDirection || key == kAppearance || key == kLang || key == kCache) refresh();
    });
    // Segments and labels have no text until this call. It reads every widget of the form, so it
    // has to come after all of them are built.
    refresh();
}

// The division drops any remainder: 5120 gives "5 GB", but 1536 would read "1 GB", so a new choice
// from 1024 up should be a multiple of 1024.
QString SettingsWindow::cacheCaption(int megabytes) {
    if (megabytes < 1024) return QString::number(megabytes) + QStringLiteral(" MB");
    return QString::number(megabytes / 1024) + QStringLiteral(" GB");
}

// Appends to segments_, so it may run once per row. The caption in each choice is left unused
// here; refresh() sets it.
void SettingsWindow::addSegmentRow(int row, QFormLayout* form, const QString& key) {
    labels_[size_t(row)] = new QLabel(this);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(2);
    for (const Choice& choice : choices(row)) {
        KeyButtonSpec spec;
        spec.expand = true;
        auto* segment = new KeyButton(spec, this);
        // The raw text is copied into the lambda because the list of choices is gone once the loop
        // ends.
        connect(segment, &KeyButton::clicked, this, [this, key, raw = choice.raw] { settings_.setText(key, raw); });
        segments_[size_t(row)].push_back(segment);
        strip->addWidget(segment, 1);
    }
    form->addRow(labels_[size_t(row)], strip);
}

// Order and length stay the same from call to call and the language changes just the captions;
// refresh() relies on this when it matches buttons to choices by index. Row 2 takes the default
// branch.
std::vector<SettingsWindow::Choice> SettingsWindow::choices(int row) const {
    const Lang lang = currentLang(settings_);
    std::vector<Choice> list;
    switch (row) {
    case 0:
        list.push_back({rawValue(Direction::console), L(K::styleConsole, lang)});
        list.push_back({rawValue(Direction::cabina), L(K::styleTape, lang)});
        break;
    case 1:
        for (const Appearance a : kAllAppearances) list.push_back({rawValue(a), label(a, lang)});
        break;
    default:
        for (const Lang l : kAllLangs) list.push_back({rawValue(l), rawValue(l).toUpper()});
        break;
    }
    return list;
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    ThemedWindow::keyPressEvent(event);
}

void SettingsWindow::refresh() {
    const Lang lang = currentLang(settings_);
    setWindowTitle(QStringLiteral("ZUVO · ") + L(K::settings, lang));
    labels_[0]->setText(L(K::visualStyle, lang));
    labels_[1]->setText(L(K::appearance, lang));
    labels_[2]->setText(L(K::language, lang));
    labels_[3]->setText(L(K::cacheLimit, lang));

    // What each row shows selected: unrecognised texts read as the default.
    const std::array<QString, kSegmentRows> selected{
        rawValue(directionFromRaw(settings_.text(kDirection, QString())).value_or(Direction::console)),
        rawValue(appearanceFromRaw(settings_.text(kAppearance, QString())).value_or(Appearance::system)),
        rawValue(currentLang(settings_)),
    };
    for (int row = 0; row < kSegmentRows; ++row) {
        const auto list = choices(row);
        for (size_t i = 0; i < list.size(); ++i) {
            KeyButton* segment = segments_[size_t(row)][i];
            // Starting from the button's present spec keeps what addSegmentRow() set, such as
            // expand.
            KeyButtonSpec spec = segment->spec();
            spec.label = list[i].caption;
            spec.on = list[i].raw == selected[size_t(row)];
            segment->setSpec(spec);
        }
    }

    // A stored 3000 matches no item, so the box shows no choice and the store keeps its 3000.
    const qint64 cache = settings_.integer(kCache, kDefaultCacheMB);
    cache_->setCurrentIndex(cache_->findData(int(cache))); // -1: not among the choices
    cacheNote_->setText(L(K::cacheNote, lang));
    settingsNote_->setText(L(K::settingsNote, lang));
    // Fixed width; the height the form needs at that width.
    layout()->activate();
    // The wrapped notes can need another number of lines in another language, so the height is
    // measured after all texts are set.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidthPx)
                                                 : layout()->totalSizeHint().height());
}

} // namespace zuvo::app
