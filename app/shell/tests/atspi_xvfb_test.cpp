// What a screen reader reads of the real main window, asked as a screen
// reader asks: over the accessibility bus, through Qt's AT-SPI bridge, not
// through Qt's own interfaces in the process. The time readout gives its
// time through the Text interface, with no Increase or Decrease among its
// actions, and the status bar's progress bar its percent during a render
// through Text and Value, each move told as a change of the value. A focus
// the reader gives is the keyboard's.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QTest>

#include <functional>

#include <qcoro/qcorotask.h>

#include "controls/control.h"
#include "model/change.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "shell/tests/real_window.h"
#include "views/common/busy_widgets.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/toolbar.h"
#include "views/main_window/toolbar_parts.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
const QString kValue = QStringLiteral("org.a11y.atspi.Value");

// The value changes an application tells on the bus, of one object.
class ValueChanges : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void told(const QDBusMessage& message) {
        if (message.arguments().value(0).toString() == QStringLiteral("accessible-value")) ++count;
    }
};

// A screen reader's end of the accessibility bus. Its calls wait with the
// event loop running, so that the window, in this same process, answers.
class AtSpiReader {
public:
    AtSpiReader() {
        const QDBusMessage address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 10000);
        address_ = address.arguments().value(0).toString();
        if (!address_.isEmpty()) bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("screen reader"));
    }
    ~AtSpiReader() { QDBusConnection::disconnectFromBus(QStringLiteral("screen reader")); }

    bool connected() const { return bus_.isConnected(); }
    QString error() const {
        return address_.isEmpty() ? QStringLiteral("no accessibility bus") : bus_.lastError().message();
    }

    // The bus name of the application the registry lists first; empty until
    // one registered.
    QString application() {
        const QDBusMessage children =
            call(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                 kAccessible, QStringLiteral("GetChildren"));
        const auto refs = objectReferences(children.arguments().value(0));
        return refs.isEmpty() ? QString() : refs.front().first;
    }
    // application(), waited for as long as a loaded machine may take to
    // register the window; empty when it never did.
    QString registered() {
        QString app;
        QTest::qWaitFor([&] { return !(app = application()).isEmpty(); }, 20000);
        return app;
    }

    // Asks the registry for the applications' value changes, as a screen
    // reader that announces them does.
    void listenForValueChanges() {
        call(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
             QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
             {QStringLiteral("object:property-change:accessible-value")});
    }
    // `changes` counts the value changes told of the object at `path`.
    bool watchValue(const QString& path, ValueChanges* changes) {
        return bus_.connect(QString(), path, QStringLiteral("org.a11y.atspi.Event.Object"),
                            QStringLiteral("PropertyChange"), changes, SLOT(told(QDBusMessage)));
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = bus_.asyncCall(message, 10000);
        QTest::qWaitFor([&] { return pending.isFinished(); }, 12000);
        return pending.reply();
    }

    // The AT-SPI object of `widget` in the application at `service`.
    struct Object {
        AtSpiReader& reader;
        QString service;
        QString path;

        QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {}) const {
            return reader.call(service, path, interface, method, arguments);
        }
        QString name() const {
            const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                            {kAccessible, QStringLiteral("Name")});
            return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
        }
        QStringList interfaces() const {
            return call(kAccessible, QStringLiteral("GetInterfaces")).arguments().value(0).toStringList();
        }
        QString text() const { return call(kText, QStringLiteral("GetText"), {0, -1}).arguments().value(0).toString(); }
        double value(const QString& property = QStringLiteral("CurrentValue")) const {
            const QDBusMessage reply =
                call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {kValue, property});
            return reply.arguments().value(0).value<QDBusVariant>().variant().toDouble();
        }
        void act(const QString& name) const {
            call(kAction, QStringLiteral("DoAction"), {int(actions().indexOf(name))});
        }
        QStringList actions() const {
            QStringList names;
            const QDBusMessage reply = call(kAction, QStringLiteral("GetActions"));
            const auto arg = reply.arguments().value(0).value<QDBusArgument>();
            arg.beginArray();
            while (!arg.atEnd()) {
                QString name, description, keys;
                arg.beginStructure();
                arg >> name >> description >> keys;
                arg.endStructure();
                names << name;
            }
            arg.endArray();
            return names;
        }
    };
    Object object(const QString& service, QWidget* widget) {
        const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget));
        return Object{*this, service, QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(id)};
    }

private:
    static QList<std::pair<QString, QString>> objectReferences(const QVariant& value) {
        QList<std::pair<QString, QString>> refs;
        const auto arg = value.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString service;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> service >> path;
            arg.endStructure();
            refs.push_back({service, path.path()});
        }
        arg.endArray();
        return refs;
    }

    QString address_;
    QDBusConnection bus_{QString()};
};

} // namespace

TEST_F(RealWindow, AScreenReaderReadsTheTimeAndTheProgressThroughTheBridge) {
    start();
    window()->resize(1100, 720);
    AtSpiReader reader;
    ASSERT_TRUE(reader.connected()) << reader.error().toStdString();
    const QString app = reader.registered();
    ASSERT_FALSE(app.isEmpty()) << "the window never registered on the accessibility bus";

    const Track track = fixtureTracks()[0];
    model->commit(Change::replace({track}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 60000));
    model->transport().seek(24000, false);
    QTest::qWait(100);
    const AtSpiReader::Object time = reader.object(app, toolbar()->timeReadout());
    EXPECT_EQ(time.name(), QStringLiteral("Playhead position"));
    EXPECT_TRUE(time.interfaces().contains(kText)) << time.interfaces().join(' ').toStdString();
    EXPECT_EQ(time.text(), QStringLiteral("00:00.500"));
    EXPECT_FALSE(time.actions().contains(QStringLiteral("Increase")));

    // The bar of a render, moved by the engine's progress.
    const QString flag = dir.filePath(QStringLiteral("go on"));
    const QString engine = test::writeScript(dir.filePath(QStringLiteral("engine")),
                                             "if [ \"$1\" = render ]; then\n"
                                             "  echo '{\"event\":\"progress\",\"percent\":0}' >&2\n"
                                             "  echo '{\"event\":\"progress\",\"percent\":42}' >&2\n"
                                             "  while [ ! -e '" +
                                                 QFile::encodeName(flag) +
                                                 "' ]; do sleep 0.05; done\n"
                                                 "  echo '{\"event\":\"progress\",\"percent\":77}' >&2\n"
                                                 "  read line; exit 130\n"
                                                 "fi\n"
                                                 "exec '" +
                                                 QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    ProgressBar* progress = window()->content()->statusBar()->progressBar();
    const AtSpiReader::Object bar = reader.object(app, progress);
    ValueChanges changes;
    reader.listenForValueChanges();
    ASSERT_TRUE(reader.watchValue(bar.path, &changes)) << reader.error().toStdString();
    // The window hears of the listener when the registry tells it.
    for (int i = 1; changes.count == 0 && i < 200; ++i) {
        progress->setFraction(i % 2 ? 0.01 : 0);
        QTest::qWait(50);
    }
    ASSERT_GT(changes.count, 0) << "no value change reached the reader";
    progress->setFraction(0);

    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engine));
    model->commit(Change::replace({track, fixtureTracks()[1]}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible() && progress->percent() == 42; }, 30000));
    EXPECT_TRUE(bar.interfaces().contains(kValue)) << bar.interfaces().join(' ').toStdString();
    EXPECT_TRUE(bar.interfaces().contains(kText)) << bar.interfaces().join(' ').toStdString();
    EXPECT_EQ(bar.value(), 42);
    EXPECT_EQ(bar.value(QStringLiteral("MinimumValue")), 0);
    EXPECT_EQ(bar.value(QStringLiteral("MaximumValue")), 100);
    EXPECT_EQ(bar.text(), QStringLiteral("42 %"));
    // The changes told before the answers above came have come too.
    QCoreApplication::sendPostedEvents(&changes);
    changes.count = 0;

    QFile go(flag);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count > 0; }, 30000)) << "the move to 77 % was not told";
    EXPECT_EQ(bar.value(), 77);
    EXPECT_EQ(bar.text(), QStringLiteral("77 %"));
    // Nothing a screen reader does sets the bar.
    bar.act(QStringLiteral("Increase"));
    bar.act(QStringLiteral("Decrease"));
    EXPECT_EQ(bar.value(), 77);
    EXPECT_EQ(progress->percent(), 77);

    model->cancelRender();
    QCoro::waitFor(model->settled());
    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
}

// A screen reader's SetFocus and GrabFocus give a control the keyboard's
// focus, as Tab does: the volume slider then takes Right itself.
TEST_F(RealWindow, AFocusAScreenReaderGivesIsTheKeyboards) {
    settings.setText("inspOpen", "sec.levelpos");
    startActiveWindow();
    AtSpiReader reader;
    ASSERT_TRUE(reader.connected()) << reader.error().toStdString();
    const QString app = reader.registered();
    ASSERT_FALSE(app.isEmpty()) << "the window never registered on the accessibility bus";
    const Track track = fixtureTracks()[0];
    model->commit(Change::replace({track}));
    model->setSelectedID(track.id);
    QCoro::waitFor(model->settled());
    QTest::qWait(200);
    auto* slider = window()->findChild<Control*>(QStringLiteral("volumeSlider"));
    ASSERT_TRUE(slider);
    const AtSpiReader::Object object = reader.object(app, slider);
    const struct {
        const char* how;
        std::function<void()> give;
    } ways[] = {
        {"SetFocus", [&] { object.act(QStringLiteral("SetFocus")); }},
        {"GrabFocus", [&] { object.call(QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.how);
        window()->setFocus(); // the focus elsewhere
        const double gain = model->tracks()[0].gainDb;
        const qint64 playhead = model->transport().playhead();
        w.give();
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }, 10000));
        EXPECT_TRUE(slider->focusVisible()) << "its ring does not show";
        QTest::keyClick(window()->windowHandle(), Qt::Key_Right);
        EXPECT_EQ(model->tracks()[0].gainDb, gain + 1) << "Right did not step the volume";
        EXPECT_EQ(model->transport().playhead(), playhead) << "Right moved the playhead";
    }
}

#include "atspi_xvfb_test.moc"
