// The Wayland hotkeys through the desktop portal, against a portal of the test's own on a
// private session bus: the session is created, both shortcuts are bound with their
// preferred keys, a press the desktop reports reaches the program with its identifier, and
// a bus without the portal gives no hotkeys at all.
#include <QtTest>

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QProcess>
#include <QThread>

#include "ui/portal_hotkeys.h"
#include "ui/shell_logic.h"

// One entry of BindShortcuts' a(sa{sv}); outside any unnamed namespace, so the bus can
// match the slot's parameter type by name.
struct TBoundShortcut {
  QString Id;
  QVariantMap Properties;
};
QDBusArgument& operator<<(QDBusArgument& A, const TBoundShortcut& S) {
  A.beginStructure();
  A << S.Id << S.Properties;
  A.endStructure();
  return A;
}
const QDBusArgument& operator>>(const QDBusArgument& A, TBoundShortcut& S) {
  A.beginStructure();
  A >> S.Id >> S.Properties;
  A.endStructure();
  return A;
}

Q_DECLARE_METATYPE(TBoundShortcut)

// The portal object; it lives on its own thread so the program's blocking calls on the
// test thread are answered.
class TFakePortal : public QObject {
  Q_OBJECT
public:
  explicit TFakePortal(QDBusConnection Bus) : FBus(Bus) {}
  QDBusConnection FBus;
  QString SessionPath = "/org/freedesktop/portal/desktop/session/test/zorimvel";
  QMutex Lock;
  QStringList Bound;  // "id=trigger", guarded by Lock

  // Answers a request at the path the caller can predict from its token.
  void Respond(const QDBusMessage& Call, const QString& Token, const QVariantMap& Results) {
    QString Sender = Call.service().mid(1);
    Sender.replace('.', '_');
    const QString Path = "/org/freedesktop/portal/desktop/request/" + Sender + "/" + Token;
    QDBusMessage Response = QDBusMessage::createSignal(Path, "org.freedesktop.portal.Request", "Response");
    Response << 0u << Results;
    // After the method's own reply, as a real portal does.
    QMetaObject::invokeMethod(this, [this, Response] { FBus.send(Response); }, Qt::QueuedConnection);
  }
  void Press(const QString& Shortcut) {
    QDBusMessage Signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.GlobalShortcuts", "Activated");
    Signal << QVariant::fromValue(QDBusObjectPath(SessionPath)) << Shortcut << qulonglong(1) << QVariantMap();
    FBus.send(Signal);
  }
};

class TFakePortalAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
  Q_PROPERTY(uint version READ version)
public:
  explicit TFakePortalAdaptor(TFakePortal* Portal) : QDBusAbstractAdaptor(Portal), FPortal(Portal) {
    setAutoRelaySignals(false);
  }
  uint version() const { return 1; }

public slots:
  QDBusObjectPath CreateSession(const QVariantMap& Options, const QDBusMessage& Call) {
    FPortal->Respond(Call, Options.value("handle_token").toString(),
                     {{"session_handle", QVariant::fromValue(QDBusObjectPath(FPortal->SessionPath))}});
    return QDBusObjectPath("/org/freedesktop/portal/desktop/request/x/y");
  }
  QDBusObjectPath BindShortcuts(const QDBusObjectPath& Session, const QList<TBoundShortcut>& List, const QString&,
                                const QVariantMap& Options, const QDBusMessage& Call) {
    {
      QMutexLocker Guard(&FPortal->Lock);
      FPortal->Bound.clear();
      if (Session.path() == FPortal->SessionPath)
        for (const TBoundShortcut& S : List) FPortal->Bound << S.Id + "=" + S.Properties.value("preferred_trigger").toString();
    }
    FPortal->Respond(Call, Options.value("handle_token").toString(), {});
    return QDBusObjectPath("/org/freedesktop/portal/desktop/request/x/z");
  }

private:
  TFakePortal* FPortal;
};

class TPortalHotkeysTest : public QObject {
  Q_OBJECT
private:
  QProcess FBusDaemon;

private slots:
  void initTestCase() {
    qDBusRegisterMetaType<TBoundShortcut>();
    qDBusRegisterMetaType<QList<TBoundShortcut>>();
    FBusDaemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(FBusDaemon.waitForStarted(5000), "dbus-daemon (package dbus) is needed");
    QVERIFY(FBusDaemon.waitForReadyRead(5000));
    const QByteArray Address = FBusDaemon.readLine().trimmed();
    QVERIFY(!Address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", Address);
  }
  void cleanupTestCase() {
    FBusDaemon.kill();
    FBusDaemon.waitForFinished(3000);
  }

  void TriggerTexts_data() {
    QTest::addColumn<int>("Key");
    QTest::addColumn<QString>("Text");
    QTest::newRow("F11") << 122 << "CTRL+SHIFT+F11";
    QTest::newRow("F12") << 123 << "CTRL+SHIFT+F12";
    QTest::newRow("letter") << int('K') << "CTRL+SHIFT+K";
    QTest::newRow("none") << 0 << "";
  }
  void TriggerTexts() {
    QFETCH(int, Key);
    QFETCH(QString, Text);
    QCOMPARE(TPortalHotkeys::TriggerText(Key), Text);
  }

  void NoPortalOnTheBusGivesNoHotkeys() {
    QVERIFY(!TPortalHotkeys::Open([](int) {}));
  }

  void BindsBothShortcutsAndReportsPresses() {
    const QByteArray Address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QThread PortalThread;
    PortalThread.start();
    QDBusConnection PortalBus = QDBusConnection::connectToBus(QString::fromUtf8(Address), "fake-portal");
    QVERIFY(PortalBus.isConnected());
    auto* Portal = new TFakePortal(PortalBus);
    new TFakePortalAdaptor(Portal);
    Portal->moveToThread(&PortalThread);
    QVERIFY(PortalBus.registerObject("/org/freedesktop/portal/desktop", Portal));
    QVERIFY(PortalBus.registerService("org.freedesktop.portal.Desktop"));

    QList<int> Pressed;
    auto Hotkeys = TPortalHotkeys::Open([&](int Id) { Pressed << Id; });
    QVERIFY(Hotkeys);
    QVERIFY(Hotkeys->Register(HotkeyShowWindow, 122));
    QVERIFY(Hotkeys->Register(HotkeyResetControllers, 123));
    QVERIFY(!Hotkeys->Register(5, 0));
    auto BoundNow = [&] {
      QMutexLocker Guard(&Portal->Lock);
      return Portal->Bound;
    };
    QTRY_COMPARE(BoundNow(), (QStringList{"show-window=CTRL+SHIFT+F11", "reset-controllers=CTRL+SHIFT+F12"}));
    Portal->Press("reset-controllers");
    Portal->Press("show-window");
    QTRY_COMPARE(Pressed, (QList<int>{HotkeyResetControllers, HotkeyShowWindow}));
    Hotkeys->Unregister(HotkeyShowWindow);
    Portal->Press("show-window");
    Portal->Press("reset-controllers");
    QTRY_COMPARE(Pressed.size(), 3);
    QCOMPARE(Pressed.last(), HotkeyResetControllers);

    Hotkeys.reset();
    PortalBus.unregisterService("org.freedesktop.portal.Desktop");
    QMetaObject::invokeMethod(Portal, [Portal] { delete Portal; }, Qt::BlockingQueuedConnection);
    PortalThread.quit();
    PortalThread.wait();
    QDBusConnection::disconnectFromBus("fake-portal");
  }
};

// The session bus delivers signals only once the application's event loop runs, as it does
// in the program: the tests run from inside it.
int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  TPortalHotkeysTest Test;
  int Result = 1;
  QTimer::singleShot(0, &App, [&] {
    Result = QTest::qExec(&Test, argc, argv);
    App.quit();
  });
  App.exec();
  return Result;
}
#include "portal_hotkeys_test.moc"
