// The on-screen keyboard: its geometry as tables over several window widths (the values
// worked out by hand from the keyboard's proportions: an octave is 90 of 964 units, 75
// white keys, halves rounded to even), and the window's playing rules against a recording
// engine.
#include <QtTest>

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "ui/keyboard/keyboard_form.h"
#include "ui/keyboard/keyboard_geometry.h"

namespace {

// Stands in for the sound engine: it notes down what the form plays and asks, and answers with
// what the test has put into Running and Sounding.
class TRecordingEngine final : public TKeyboardEngine {
public:
  bool Running = true;
  std::vector<std::tuple<int, int, int>> Notes;  // note, velocity, channel
  std::vector<int> Sounding;                     // what IsNotePlaying answers true for
  // Mutable because the question is asked through a const method and still has to be recorded.
  mutable std::vector<int> Asked;
  bool Present() const override { return Running; }
  void PlayOneNote(int Note, int Velocity, int Channel) override { Notes.emplace_back(Note, Velocity, Channel); }
  bool IsNotePlaying(int Note) const override {
    Asked.push_back(Note);
    return std::find(Sounding.begin(), Sounding.end(), Note) != Sounding.end();
  }
};

// For letters and digits the Qt key code equals the character code, so the event's text can be
// made from it: Key_A gives "a". The event is delivered before the function returns.
void Key(QWidget& W, QEvent::Type Type, int KeyCode, bool Repeat = false) {
  QKeyEvent E(Type, KeyCode, Qt::NoModifier, QString(QChar(KeyCode)).toLower(), Repeat);
  QCoreApplication::sendEvent(&W, &E);
}

void Mouse(QWidget& W, QEvent::Type Type, QPoint At, Qt::MouseButton Button = Qt::LeftButton) {
  // A move reports the button as held even before a press, so a form that took the held buttons
  // for a pressed key would play on the first move of the drag test.
  const Qt::MouseButtons Held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
  QMouseEvent E(Type, QPointF(At), W.mapToGlobal(QPointF(At)), Type == QEvent::MouseMove ? Qt::NoButton : Button,
                Held, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &E);
}

// One notch of an ordinary wheel is 120; a negative Delta turns it towards the user. The pointer
// position is fixed at 10, 10 whatever the last mouse event was.
void Wheel(QWidget& W, int Delta) {
  QWheelEvent E(QPointF(10, 10), W.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, Delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&W, &E);
}

// A file that cannot be opened gives an empty string, so a search in the result fails.
std::string ReadFile(const QString& Path) {
  std::ifstream In(Path.toStdString());
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

}  // namespace

class TKeyboardTest : public QObject {
  Q_OBJECT
private slots:
  // The rows sit on the borders. White keys: at 750 pixels a key is 10 wide, so X = 30 less half a
  // key is 2.5 keys, rounded to 2, the third white key, E. Black keys count only above the line
  // and strictly between their edges.
  void HitTest_data() {
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<int>("X");
    QTest::addColumn<int>("Y");
    QTest::addColumn<int>("Note");
    QTest::addColumn<bool>("Black");
    QTest::newRow("964: inside C#0") << 964 << 50 << 10 << 10 << 1 << true;
    QTest::newRow("964: on C#0's right edge is white D") << 964 << 50 << 14 << 10 << 2 << false;
    QTest::newRow("964: low half is white") << 964 << 50 << 500 << 40 << 65 << false;
    QTest::newRow("964: F#5 above the line") << 964 << 50 << 500 << 30 << 66 << true;
    QTest::newRow("964: top octave C#") << 964 << 50 << 910 << 10 << 121 << true;
    // The top octave stops at G, note 127, so there is no black key to its right and the high part
    // of the picture is white there.
    QTest::newRow("964: no G# in the top octave") << 964 << 50 << 963 << 10 << 127 << false;
    QTest::newRow("964: left of the picture counts as 0") << 964 << 50 << -5 << 40 << 0 << false;
    QTest::newRow("964: right of the picture hits nothing") << 964 << 50 << 1000 << 40 << -1 << false;
    QTest::newRow("964 x 45: line at 28, above") << 964 << 45 << 10 << 27 << 1 << true;
    QTest::newRow("964 x 45: line at 28, on it") << 964 << 45 << 10 << 28 << 0 << false;
    QTest::newRow("750: 2.5 rounds to 2 (E)") << 750 << 50 << 30 << 45 << 4 << false;
    QTest::newRow("750: 4.5 rounds to 4 (G)") << 750 << 50 << 50 << 45 << 7 << false;
    // This row and the next two bracket one black key: its rounded edges are 22 and 26, and both
    // belong to the white neighbours, which leaves X = 23 to 25 for F#0.
    QTest::newRow("482: F#0 left edge 22.5 rounds to 22") << 482 << 50 << 23 << 10 << 6 << true;
    QTest::newRow("482: on the edge is white F") << 482 << 50 << 22 << 10 << 5 << false;
    QTest::newRow("482: right edge 26.5 rounds to 26") << 482 << 50 << 26 << 10 << 7 << false;
    QTest::newRow("1928: C4 white") << 1928 << 100 << 740 << 90 << 48 << false;
  }
  void HitTest() {
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(int, X);
    QFETCH(int, Y);
    QFETCH(int, Note);
    QFETCH(bool, Black);
    const TKeyHit Hit = KeyboardHitTest(X, Y, W, H);
    QCOMPARE(Hit.Note, Note);
    // A miss is Note = -1, and then the colour has no meaning and is not compared.
    if (Note >= 0) QCOMPARE(Hit.IsBlack, Black);
  }

  // The velocity is Y x 127 divided by a full-scale height, cut down to a whole number and held
  // within 0 to 127. The height is H div 2 for a black key and H - 3 for a white one: 46 x 127 div
  // 47 = 124.
  void Velocity_data() {
    QTest::addColumn<int>("Y");
    QTest::addColumn<int>("H");
    QTest::addColumn<bool>("Black");
    QTest::addColumn<int>("Velocity");
    QTest::newRow("top of a black key") << 0 << 50 << true << 0;
    QTest::newRow("black 12 of 50") << 12 << 50 << true << 60;
    // The odd height shows that H is halved as a whole number: 12 x 127 / 25 gives 60, while
    // dividing by 25.5 would give 59.
    QTest::newRow("black 12 of 51 (H div 2 = 25)") << 12 << 51 << true << 60;
    QTest::newRow("black low part capped") << 30 << 50 << true << 127;
    QTest::newRow("white 46 of 50") << 46 << 50 << false << 124;
    QTest::newRow("white at H - 3") << 47 << 50 << false << 127;
    QTest::newRow("bottom of a white key") << 49 << 50 << false << 127;
    QTest::newRow("white 20 of 80") << 20 << 80 << false << 32;
    QTest::newRow("dragged above the picture") << -8 << 50 << false << 0;
  }
  void Velocity() {
    QFETCH(int, Y);
    QFETCH(int, H);
    QFETCH(bool, Black);
    QFETCH(int, Velocity);
    QCOMPARE(VerticalVelocity(Y, H, Black), Velocity);
  }

  // The left edge grows evenly with the note number, about 7.509 pixels per note at 964, is
  // rounded, and then moved by a correction for the key's name. For A5, 69 notes give 518.10,
  // rounded 518, less 5 is 513.
  void PressedKeyPositions_data() {
    QTest::addColumn<int>("Note");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("Left");
    QTest::newRow("C5 at 964: 450.52 -> 451, C -1") << 60 << 964 << 450;
    QTest::newRow("C#5 at 964: 458.03 -> 458, C# -2") << 61 << 964 << 456;
    QTest::newRow("A5 at 964: 518.10 -> 518, A -5") << 69 << 964 << 513;
    QTest::newRow("note 127 at 964: 953.60 -> 954, -5") << 127 << 964 << 949;
    QTest::newRow("B5 at 1928: 1066.23 -> 1066, B -6") << 71 << 1928 << 1060;
    // The correction is applied at the left border too, so the result may be negative.
    QTest::newRow("C0 at 964: C -1") << 0 << 964 << -1;
    QTest::newRow("F#5 at 482: 247.79 -> 248") << 66 << 482 << 248;
    QTest::newRow("G#5 at 482: 255.29 -> 255, -1") << 68 << 482 << 254;
    // The correction is in pixels and stays large in a narrow window: for E it is still 6 at a
    // width of 150, so 75 becomes 69.
    QTest::newRow("E5 at 150: 74.78 -> 75, E -6") << 64 << 150 << 69;
    QTest::newRow("D5 at 3000: 1448.77 -> 1449, D -3") << 62 << 3000 << 1446;
  }
  void PressedKeyPositions() {
    QFETCH(int, Note);
    QFETCH(int, W);
    QFETCH(int, Left);
    QCOMPARE(PressedKeyLeft(Note, W), Left);
  }

  // Octave is a shift in semitones, 12 for octave 4, the default, and 72 for octave 9. The marker
  // spans 16 notes from note 36 + Octave, in a width split into 128 equal parts: 48 x 964 / 128 =
  // 361.5, rounded to the even 362, and 64 x 964 / 128 = 482.
  void PcKeyRegionMarker_data() {
    QTest::addColumn<int>("Octave");
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("Left");
    QTest::addColumn<int>("Right");
    QTest::newRow("default at 964: 361.5 -> 362") << 12 << 964 << 362 << 482;
    QTest::newRow("octave 9 at 964") << 72 << 964 << 813 << 934;
    QTest::newRow("octave 9 at 150") << 72 << 150 << 127 << 145;
    QTest::newRow("octave 1 at 964") << -24 << 964 << 90 << 211;
  }
  void PcKeyRegionMarker() {
    QFETCH(int, Octave);
    QFETCH(int, W);
    QFETCH(int, Left);
    QFETCH(int, Right);
    const TPcKeyRegion R = PcKeyRegion(Octave, W);
    QCOMPARE(R.Left, Left);
    QCOMPARE(R.Right, Right);
  }

  void PcKeysPlayWithoutRetriggerAndFollowTheOctave() {
    TRecordingEngine Engine;
    TKeyboardForm Form(nullptr, Engine, 5, Ini());
    Key(Form, QEvent::KeyPress, Qt::Key_A);
    Key(Form, QEvent::KeyPress, Qt::Key_A, true);  // auto-repeat
    Key(Form, QEvent::KeyPress, Qt::Key_A);        // the held key again
    QCOMPARE(Engine.Notes.size(), size_t{1});
    // Three presses give one note: neither auto-repeat nor a second press of a held key starts it
    // again. The values are the note, the fixed velocity 100 of the PC keys, and the channel given
    // to the form.
    QCOMPARE(Engine.Notes[0], std::make_tuple(48, 100, 5));
    QVERIFY(Form.DrawnPressed()[48]);
    Key(Form, QEvent::KeyRelease, Qt::Key_A);
    QCOMPARE(Engine.Notes.back(), std::make_tuple(48, 0, 5));

    // Digits choose the octave. Octave 9 shifts by 72, so A plays 36 + 72 = 108; octave 1 shifts
    // by -24, so it plays 12.
    Key(Form, QEvent::KeyPress, Qt::Key_9);
    Key(Form, QEvent::KeyPress, Qt::Key_A);
    QCOMPARE(Engine.Notes.back(), std::make_tuple(108, 100, 5));
    Key(Form, QEvent::KeyRelease, Qt::Key_A);
    Key(Form, QEvent::KeyPress, Qt::Key_1);
    Key(Form, QEvent::KeyPress, Qt::Key_A);
    QCOMPARE(Engine.Notes.back(), std::make_tuple(12, 100, 5));
    // The octave changes while A is held: its release still ends the note it started.
    Key(Form, QEvent::KeyPress, Qt::Key_5);
    Key(Form, QEvent::KeyRelease, Qt::Key_A);
    QCOMPARE(Engine.Notes.back(), std::make_tuple(12, 0, 5));
    // Keys that are not note keys play nothing.
    const size_t Before = Engine.Notes.size();
    Key(Form, QEvent::KeyPress, Qt::Key_Z);
    QCOMPARE(Engine.Notes.size(), Before);
  }

  void KeyUpAsksTheEngineAboutTheKeysStillHeld() {
    TRecordingEngine Engine;
    TKeyboardForm Form(nullptr, Engine, 0, Ini());
    Key(Form, QEvent::KeyPress, Qt::Key_A);  // 48
    Key(Form, QEvent::KeyPress, Qt::Key_S);  // 50
    Key(Form, QEvent::KeyPress, Qt::Key_D);  // 52
    Engine.Sounding = {50};                  // 52 ended meanwhile (voices ran out)
    // Releasing one key makes the form check the others that it holds as pressed. Note 50 still
    // sounds and stays; 52 has ended in the engine and must be let go, though no key-up came for
    // it.
    Key(Form, QEvent::KeyRelease, Qt::Key_A);
    QVERIFY(!Form.DrawnPressed()[48]);
    // The question may come after the release has been handled, so the test lets the event loop
    // run until it is asked.
    QTRY_VERIFY(!Engine.Asked.empty());
    std::sort(Engine.Asked.begin(), Engine.Asked.end());
    QCOMPARE(Engine.Asked, (std::vector<int>{50, 52}));
    QVERIFY(Form.PCKeys()[50]);
    QVERIFY(!Form.PCKeys()[52]);
    // The live note moves to the one held key that still sounds.
    QCOMPARE(Form.LiveNote(), 50);
    QVERIFY(Form.DrawnPressed()[50]);
    QVERIFY(!Form.DrawnPressed()[52]);
  }

  void MouseDragEndsTheOldKeyBeforeTheNewOne() {
    TRecordingEngine Engine;
    TKeyboardForm Form(nullptr, Engine, 3, Ini());
    Form.resize(964, 50);
    Form.show();
    QCOMPARE(Form.width(), 964);
    // The move before the press sets the key and the velocity under the pointer and plays nothing,
    // as the expected list shows by starting with the press.
    Mouse(Form, QEvent::MouseMove, {366, 40});   // C4 (note 48), white
    Mouse(Form, QEvent::MouseButtonPress, {366, 40});
    Mouse(Form, QEvent::MouseMove, {379, 40});   // D4 (note 50)
    Mouse(Form, QEvent::MouseButtonRelease, {379, 40});
    // 40 x 127 div 47 = 108.
    const std::vector<std::tuple<int, int, int>> Expected = {{48, 108, 3}, {48, 0, 3}, {50, 108, 3}, {50, 0, 3}};
    QCOMPARE(Engine.Notes, Expected);
    QVERIFY(!Form.KeyPressed());
    QVERIFY(Form.DrawnPressed().none());
  }

  // A black key at Y = 0 gives velocity 0, and a white one at Y = 49 of 50 is capped at 127. The
  // caption names the key without its octave.
  void CaptionShowsKeyNameAndVelocity_data() {
    QTest::addColumn<QPoint>("At");
    QTest::addColumn<QString>("Caption");
    QTest::newRow("top of C#4") << QPoint(370, 0) << "Key# 49 = C#, Vel = 0";
    QTest::newRow("bottom of C4") << QPoint(366, 49) << "Key# 48 = C, Vel = 127";
  }
  void CaptionShowsKeyNameAndVelocity() {
    QFETCH(QPoint, At);
    QFETCH(QString, Caption);
    TRecordingEngine Engine;
    TKeyboardForm Form(nullptr, Engine, 0, Ini());
    Form.resize(964, 50);
    Mouse(Form, QEvent::MouseMove, At);
    QCOMPARE(Form.windowTitle(), Caption);
  }

  void WheelVelocityStaysWithin1And127AndIsRemembered() {
    TRecordingEngine Engine;
    const std::string File = Ini();
    // The value 1 starts the form in the wheel mode; 0, checked after the window hides, is the
    // vertical mode.
    std::ofstream(File) << "[Keyboard]\nVelocity control=1\n";
    {
      TKeyboardForm Form(nullptr, Engine, 0, File);
      QVERIFY(Form.WheelSetsVelocity());
      Form.resize(964, 50);
      Form.show();
      Mouse(Form, QEvent::MouseMove, {366, 10});
      // 200 notches are more than the whole range of 1 to 127 at one step each, so the value must
      // stop at the limit. The lower limit is 1, not 0, which would be a note off.
      for (int i = 0; i < 200; ++i) Wheel(Form, -120);
      QCOMPARE(Form.Velocity(), 1);
      QVERIFY(Form.windowTitle().endsWith("Vel = 1"));
      for (int i = 0; i < 200; ++i) Wheel(Form, 120);
      QCOMPARE(Form.Velocity(), 127);
      // In the wheel mode the mouse's height leaves the velocity alone.
      Mouse(Form, QEvent::MouseMove, {366, 45});
      QCOMPARE(Form.Velocity(), 127);
      // The vertical mode is chosen from the menu and saved when the window hides.
      Form.KeysMenu()->actions().first()->menu()->actions().first()->trigger();
      // The file is read straight after this block, so the setting must be written by then; the
      // second form then starts from it.
      Form.hide();
    }
    QVERIFY(ReadFile(QString::fromStdString(File)).find("Velocity control=0") != std::string::npos);
    TKeyboardForm Again(nullptr, Engine, 0, File);
    QVERIFY(!Again.WheelSetsVelocity());
  }

  void MenuHoldsOptionsOctavesAndNotes() {
    TRecordingEngine Engine;
    TKeyboardForm Form(nullptr, Engine, 2, Ini());
    QStringList Texts;
    // Separators are left out of Texts but keep their places in actions(), so the indexes differ:
    // "Note C" is Texts[10] but actions()[12], with a separator after "Options" and another after
    // the octaves.
    for (QAction* A : Form.KeysMenu()->actions())
      if (!A->isSeparator()) Texts << A->text() + "|" + A->shortcut().toString();
    QCOMPARE(Texts.size(), 1 + 9 + 16);
    QCOMPARE(Texts[0], QString("Options|"));
    QCOMPARE(Texts[4], QString("Octave 4|4"));
    QCOMPARE(Texts[10], QString("Note C|A"));
    QCOMPARE(Texts[25], QString("Note D'#|P"));
    // "Octave 9" from the menu, then the "Note C" item: note 108, released a moment later.
    Form.KeysMenu()->actions()[10]->trigger();
    QCOMPARE(Form.LiveOctave(), 72);
    Form.KeysMenu()->actions()[12]->trigger();
    QCOMPARE(Engine.Notes.front(), std::make_tuple(108, 100, 2));
    // The menu item has no key-up, so the form ends the note itself after a while; the retrying
    // comparison runs the event loop until the velocity 0 arrives.
    QTRY_COMPARE(Engine.Notes.back(), std::make_tuple(108, 0, 2));
  }

  void NothingIsPlayedWhileTheEngineSleeps() {
    TRecordingEngine Engine;
    // With Present() false a full click must leave no trace, neither the note nor its release.
    Engine.Running = false;
    TKeyboardForm Form(nullptr, Engine, 0, Ini());
    Form.resize(964, 50);
    Mouse(Form, QEvent::MouseMove, {366, 40});
    Mouse(Form, QEvent::MouseButtonPress, {366, 40});
    Mouse(Form, QEvent::MouseButtonRelease, {366, 40});
    QVERIFY(Engine.Notes.empty());
  }

private:
  // A new name for each call, so a form starts without saved settings, and what one form writes on
  // hiding does not reach another. A test that wants to share a file keeps the returned path.
  std::string Ini() { return FDir.filePath(QString("keyboard-%1.ini").arg(++FFiles)).toStdString(); }
  QTemporaryDir FDir;
  int FFiles = 0;
};

QTEST_MAIN(TKeyboardTest)
#include "keyboard_test.moc"
