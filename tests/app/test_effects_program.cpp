// The effect slots in the real program: a native effect loaded from the
// slot's menu with mouse clicks on the skin, switched on and blended with the
// dry/wet knob (heard in the master), its editor opened, and the slot
// reopened with the same effect, switched off, after a restart; "Reset Deck
// after Load" silencing a running echo; stored LADSPA effects found again
// after another is installed, and named when they are gone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "app/MainFormEffects.h"
#include "effects/EffectIdent.h"
#include "engine/Recorder.h"
#include "engine/SoundSource.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/Require.h"

namespace zonda::test {
namespace {

namespace fs = std::filesystem;

std::string FixtureEffect() {
  const char* bin = std::getenv("ZONDA_TEST_BIN");
  return std::string(bin != nullptr ? bin : ".") + "/tests/fx/fixture_fx_good.so";
}

double MasterRmsDb(TZondaApp& z, const std::string& file) {
  EXPECT_TRUE(z.Recorder()->Start(file));
  EXPECT_TRUE(WaitFor([&] { return z.Recorder()->RecordedBytes() >= 44100 * 4 / 2; }, 60000));
  z.Recorder()->Stop();
  const std::vector<uint8_t> data = ReadAll(file);
  // The last quarter second: the first part may still hold the fade.
  const size_t frames = data.size() > 44 ? (data.size() - 44) / 4 : 0;
  double sum = 0;
  size_t n = 0;
  for (size_t f = frames > 11025 ? frames - 11025 : 0; f < frames; ++f, ++n) {
    int16_t s;
    std::memcpy(&s, data.data() + 44 + f * 4, 2);
    sum += double(s) * s;
  }
  return n == 0 ? 0.0 : 20 * std::log10(std::sqrt(sum / double(n)) / 32768.0 + 1e-9);
}

int64_t FixtureEdits(TEffectPlugin& slot) {
  void* lib = dlopen(slot.Ident().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return -1;
  auto fn = reinterpret_cast<int64_t (*)(intptr_t)>(dlsym(lib, "fixture_edits"));
  const int64_t n = fn(slot.Instance());
  dlclose(lib);
  return n;
}

TEST(EffectsProgram, ASlotLoadsFromItsMenuPlaysAndComesBackAfterARestart) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const std::string track = inst.File("a.wav");
  WriteDeckWav(track, SineStereo(44100 * 30, 1000, 1000, 0.5));
  const std::string effect = inst.Tree() + "/effects/fixture_fx_good.so";
  fs::copy_file(FixtureEffect(), effect);
  {
    TZondaApp z;
    TStartOptions options;
    options.DeckAFile = track;
    ASSERT_EQ(z.Start(options), -1);
    ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->LoadOk.load(); }));
    TMainFormEffects& fx = *z.Effects();
    TActionTables& t = *z.Actions();
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name1")).Text(), "[ load FX ]");

    // The LOAD button opens the slot's menu; "Load native plugin" asks for the file.
    fx.ChooseNativeFile = [&] { return effect; };
    ClickSkinButton(z, "decka_fx_load1");
    ASSERT_TRUE(WaitFor([&] { return fx.PluginPopupMenu().isVisible(); }, 5000));
    EXPECT_EQ(fx.MenuSlot(), 1);
    QAction* native = fx.PluginPopupMenu().findChild<QAction*>("Loadnativeplugin1");
    ASSERT_NE(native, nullptr);
    native->trigger();
    fx.PluginPopupMenu().hide();
    TEffectPlugin& slot = fx.Slots().Slot(1);
    ASSERT_FALSE(slot.Empty());
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name1")).Text(), "Fixture Inverter");

    ClickSkinButton(z, "decka_play_pause");
    const double dry = MasterRmsDb(z, inst.File("dry.wav"));
    EXPECT_GT(dry, -20);
    // Switched on at half dry, half wet, the inverter cancels the deck.
    t.Slider(t.FindSliderAction("decka_fx_mix1")).SetValue(50);
    ClickSkinButton(z, "decka_fx_on1");
    EXPECT_TRUE(slot.Active());
    EXPECT_LT(MasterRmsDb(z, inst.File("half.wav")), dry - 60);
    // Fully wet: inverted, as loud as dry.
    t.Slider(t.FindSliderAction("decka_fx_mix1")).SetValue(100);
    EXPECT_NEAR(MasterRmsDb(z, inst.File("wet.wav")), dry, 0.5);

    ClickSkinButton(z, "decka_fx_edit1");
    EXPECT_EQ(FixtureEdits(slot), 1);
    // A LADSPA effect from the menu: its property pages open in the "Edit Plugin"
    // window, which disables the main window until Escape closes it.
    int dx = -1;
    for (size_t i = 0; i < fx.Slots().DxList().size(); ++i)
      if (FullPluginName(fx.Slots().DxList()[i]) == "Simple Low Pass Filter") dx = int(i);
    ASSERT_GE(dx, 0) << "cmt's LADSPA plug-ins are not installed";
    QMenu* ladspaMenu = nullptr;
    QMenu* lv2Menu = nullptr;
    for (QAction* a : fx.PluginPopupMenu().actions()) {
      if (a->menu() != nullptr && a->text() == "Load LADSPA plugin") ladspaMenu = a->menu();
      if (a->menu() != nullptr && a->text() == "Load LV2 plugin") lv2Menu = a->menu();
    }
    ASSERT_NE(ladspaMenu, nullptr);
    EXPECT_TRUE(ladspaMenu->isEnabled());
    // The LV2 list was made when the menu first opened.
    ASSERT_NE(lv2Menu, nullptr);
    EXPECT_FALSE(fx.Slots().VstList().empty());
    EXPECT_FALSE(lv2Menu->actions().isEmpty());
    QAction* lowPass = nullptr;
    for (QAction* group : ladspaMenu->actions())
      if (group->menu() != nullptr && group->text() == "Simple")
        for (QAction* item : group->menu()->actions())
          if (item->text() == "Low Pass Filter") lowPass = item;
    ASSERT_NE(lowPass, nullptr) << "no Simple > Low Pass Filter in the LADSPA menu";
    ClickSkinButton(z, "decka_fx_load2");
    ASSERT_EQ(fx.MenuSlot(), 2);
    lowPass->trigger();
    fx.PluginPopupMenu().hide();
    TEffectPlugin& slot2 = fx.Slots().Slot(2);
    EXPECT_EQ(slot2.Kind(), TEffectKind::Ladspa);
    EXPECT_EQ(slot2.Ident(), "*" + fx.Slots().DxList()[size_t(dx)].MonikerName + "|Simple Low Pass Filter");
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name2")).Text(), "Low Pass Filter");
    ClickSkinButton(z, "decka_fx_edit2");
    TEditPluginForm& editor = fx.EditPluginForm();
    ASSERT_TRUE(WaitFor([&] { return editor.isVisible(); }, 5000));
    EXPECT_TRUE(slot2.EditorOpen());
    EXPECT_FALSE(z.MainForm()->isEnabled());
    EXPECT_NE(editor.findChild<QSlider*>(), nullptr) << "no generated control in the pages";
    if (const char* dir = std::getenv("ZONDA_SCREENSHOT_DIR")) editor.grab().save(QString(dir) + "/edit-plugin.png");
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(slot2.EditorOpen());
    EXPECT_TRUE(z.MainForm()->isEnabled());

    // Loading into the switched-on slot leaves it off with its button released.
    fx.LoadFXinBank(1, effect);
    EXPECT_FALSE(slot.Active());
    EXPECT_FALSE(t.Button(t.FindButtonAction("decka_fx_on1")).Selected());
    EXPECT_EQ(z.Effects()->Slots().Slot(2).Kind(), TEffectKind::Ladspa);
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name2")).Text(), "Low Pass Filter");
    z.FormClose();
  }
  EXPECT_NE(inst.Settings().find("PluginFileName1=" + effect), std::string::npos) << inst.Settings();
  EXPECT_NE(inst.Settings().find("PluginFileName2=*"), std::string::npos);
  EXPECT_NE(inst.Settings().find("PluginFileName3=-"), std::string::npos);
  {
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    TEffectPlugin& slot = z.Effects()->Slots().Slot(1);
    EXPECT_EQ(slot.Ident(), effect);
    EXPECT_FALSE(slot.Active());
    TActionTables& t = *z.Actions();
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name1")).Text(), "Fixture Inverter");
    EXPECT_FALSE(t.Button(t.FindButtonAction("decka_fx_on1")).Selected());
    EXPECT_EQ(z.Effects()->Slots().Slot(2).Kind(), TEffectKind::Ladspa);
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name2")).Text(), "Low Pass Filter");
    z.FormClose();
  }
}


// Standard error goes to a file while it lives; Text() reads what came.
class TStderrCapture {
 public:
  explicit TStderrCapture(std::string file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~TStderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    const std::vector<uint8_t> bytes = ReadAll(file_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string file_;
  int saved_ = -1;
};

// The master output from now until `seconds` more have been recorded, left channel.
std::vector<int16_t> RecordMaster(TZondaApp& z, const std::string& file, double seconds,
                                  const std::function<void()>& afterStart = {}) {
  std::vector<int16_t> left;
  EXPECT_TRUE(z.Recorder()->Start(file));
  if (afterStart) afterStart();
  const int64_t from = z.Recorder()->RecordedBytes();
  EXPECT_TRUE(WaitFor([&] { return z.Recorder()->RecordedBytes() >= from + int64_t(seconds * 44100) * 4; }, 60000));
  z.Recorder()->Stop();
  const std::vector<uint8_t> data = ReadAll(file);
  for (size_t at = 44; at + 4 <= data.size(); at += 4) {
    int16_t v;
    std::memcpy(&v, data.data() + at, 2);
    left.push_back(v);
  }
  return left;
}

int32_t Peak(const std::vector<int16_t>& pcm) {
  int32_t peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int32_t(v)));
  return peak;
}

// Frames from the first to the last sample louder than `level`; 0 when none is.
int64_t SoundingFrames(const std::vector<int16_t>& pcm, int32_t level) {
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < pcm.size(); ++i) {
    if (std::abs(int32_t(pcm[i])) <= level) continue;
    if (first < 0) first = int64_t(i);
    last = int64_t(i);
  }
  return first < 0 ? 0 : last - first + 1;
}

// A 0.3 s tone, then silence to 20 s.
std::vector<int16_t> Burst() {
  std::vector<int16_t> pcm = SineStereo(44100 * 20, 1000, 1000, 0.5);
  std::fill(pcm.begin() + 2 * 13230, pcm.end(), int16_t(0));
  return pcm;
}

TEST(EffectsProgram, ResetDeckAfterLoadSwitchesARunningEchoOffAndOnAgain) {
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  const std::string first = inst.File("first.wav"), second = inst.File("second.wav");
  WriteDeckWav(first, Burst());
  WriteDeckWav(second, Burst());
  TZondaApp z;
  TStartOptions options;
  options.DeckAFile = first;
  ASSERT_EQ(z.Start(options), -1);
  ASSERT_TRUE(z.Config().ResetDeckAfterLoad);
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->LoadOk.load(); }));
  TMainFormEffects& fx = *z.Effects();
  TActionTables& t = *z.Actions();
  TButtonAction& on = t.Button(t.FindButtonAction("decka_fx_on1"));
  fx.LoadFXinBank(1, inst.Tree() + "/effects/echo.so");
  TEffectPlugin& echo = fx.Slots().Slot(1);
  ASSERT_FALSE(echo.Empty()) << "the shipped echo did not load";
  // The longest feedback, through the echo's own editor: its repeats ring for seconds.
  ClickSkinButton(z, "decka_fx_edit1");
  QSlider* feedback = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (feedback == nullptr) feedback = w->findChild<QSlider*>("Feedback");
  ASSERT_NE(feedback, nullptr);
  feedback->setValue(feedback->maximum());

  ClickSkinButton(z, "decka_fx_on1");
  ASSERT_TRUE(echo.Active());
  ClickSkinButton(z, "decka_play_pause");
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->Position.load() > 44100 * 0.6; }));
  ClickSkinButton(z, "decka_play_pause");  // paused after the tone: only the echo sounds
  const std::vector<int16_t> tail = RecordMaster(z, inst.File("tail.wav"), 0.3);
  EXPECT_GT(Peak(tail), 1000) << "no echo tail to silence";

  // A new song with the reset on: the slot is switched off, not just its button.
  ASSERT_TRUE(z.MainForm()->load_but_Click(0, second));
  EXPECT_FALSE(on.Selected());
  EXPECT_FALSE(echo.Active());
  EXPECT_FALSE(echo.Empty());
  // Past the equaliser's few milliseconds of delay the master is silent.
  std::vector<int16_t> after = RecordMaster(z, inst.File("after.wav"), 0.6);
  ASSERT_GT(after.size(), 4410u);
  after.erase(after.begin(), after.begin() + 4410);
  EXPECT_LE(Peak(after), 2) << "the echo still rings after the load";

  // ON switches it on again, and it is heard: the tone of the new song rings on.
  ASSERT_TRUE(WaitFor([&] { return z.Deck(0)->LoadOk.load(); }));
  ClickSkinButton(z, "decka_fx_on1");
  EXPECT_TRUE(on.Selected());
  EXPECT_TRUE(echo.Active());
  const std::vector<int16_t> wet =
      RecordMaster(z, inst.File("wet.wav"), 2.0, [&] { ClickSkinButton(z, "decka_play_pause"); });
  EXPECT_GT(SoundingFrames(wet, 1000), 44100) << "the tone (0.3 s) did not ring on through the echo";
  z.FormClose();
}

// A LADSPA folder of the test's own holding copies of ladspa-sdk's libraries.
class TLadspaFolder {
 public:
  explicit TLadspaFolder(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir_);
    const char* old = std::getenv("LADSPA_PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("LADSPA_PATH", dir_.c_str(), 1);
  }
  ~TLadspaFolder() {
    if (had_) setenv("LADSPA_PATH", old_.c_str(), 1);
    else unsetenv("LADSPA_PATH");
  }
  bool Add(const std::string& library) {
    std::error_code ec;
    fs::copy_file("/usr/lib/ladspa/" + library, dir_ + "/" + library, ec);
    return !ec;
  }
  void Remove(const std::string& library) { fs::remove(dir_ + "/" + library); }

 private:
  std::string dir_, old_;
  bool had_ = false;
};

int DxIndex(TZondaApp& z, const std::string& fullName) {
  const auto& list = z.Effects()->Slots().DxList();
  for (size_t i = 0; i < list.size(); ++i)
    if (FullPluginName(list[i]) == fullName) return int(i);
  return -1;
}

std::string SettingOf(const TInstallation& inst, const std::string& key) {
  std::smatch m;
  const std::string text = inst.Settings();
  if (!std::regex_search(text, m, std::regex("(^|\\n)" + key + "=([^\\n]*)"))) return "";
  return m[2].str();
}

void SetSetting(const TInstallation& inst, const std::string& key, const std::string& value) {
  std::string text = inst.Settings();
  text = std::regex_replace(text, std::regex("(^|\\n)" + key + "=[^\\n]*"), "$1" + key + "=" + value);
  std::ofstream(inst.ConfigFile(), std::ios::trunc) << text;
}

TEST(EffectsProgram, AStoredLadspaEffectOutlivesNewPluginsAndIsNamedWhenGone) {
  if (!fs::exists("/usr/lib/ladspa/filter.so") || !fs::exists("/usr/lib/ladspa/amp.so"))
    ZONDA_SKIP_OR_FAIL("ladspa-sdk's filter.so and amp.so are not installed");
  App();
  setenv("ZONDA_AUDIO", "null", 1);
  TInstallation inst;
  TLadspaFolder ladspa(inst.File("ladspa"));
  ASSERT_TRUE(ladspa.Add("filter.so"));  // Simple Low Pass Filter, Simple High Pass Filter
  int before = -1;
  {
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    before = DxIndex(z, "Simple Low Pass Filter");
    ASSERT_GE(before, 0);
    z.Effects()->LoadFXinBank(2, "*" + std::to_string(before));  // as its menu item does
    ASSERT_FALSE(z.Effects()->Slots().Slot(2).Empty());
    z.FormClose();
  }
  const std::string stored = SettingOf(inst, "PluginFileName2");
  EXPECT_EQ(stored, "*ladspa:" + inst.File("ladspa") + "/filter.so:1041|Simple Low Pass Filter");

  // "Mono Amplifier" sorts before it; a third slot holds the older positional form.
  ASSERT_TRUE(ladspa.Add("amp.so"));
  int stereoAmp = -1;
  {
    TZondaApp probe;  // where the amplifier now is in the list
    ASSERT_EQ(probe.Start({}), -1);
    stereoAmp = DxIndex(probe, "Stereo Amplifier");
    EXPECT_NE(DxIndex(probe, "Simple Low Pass Filter"), before) << "the list did not change";
    probe.FormClose();
  }
  ASSERT_GE(stereoAmp, 0);
  SetSetting(inst, "PluginFileName3", "*" + std::to_string(stereoAmp));
  {
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    TActionTables& t = *z.Actions();
    TEffectPlugin& slot = z.Effects()->Slots().Slot(2);
    EXPECT_EQ(slot.Kind(), TEffectKind::Ladspa);
    EXPECT_EQ(slot.Ident(), stored);
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name2")).Text(), "Low Pass Filter");
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name3")).Text(), "Stereo Amplifier");
    z.FormClose();
  }
  EXPECT_EQ(SettingOf(inst, "PluginFileName2"), stored);
  // The positional form was read once and is now stored by identity.
  EXPECT_EQ(SettingOf(inst, "PluginFileName3"), "*ladspa:" + inst.File("ladspa") + "/amp.so:1049|Stereo Amplifier");

  // Gone: the slot is empty, and the start says so once, naming it.
  ladspa.Remove("filter.so");
  {
    TDialogAnswerer messages;
    TStderrCapture err(inst.File("stderr.txt"));
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    const std::string said = err.Text();
    TActionTables& t = *z.Actions();
    EXPECT_TRUE(z.Effects()->Slots().Slot(2).Empty());
    EXPECT_EQ(t.Text(t.FindTextAction("decka_fx_name2")).Text(), "[ load FX ]");
    EXPECT_EQ(z.Effects()->Slots().Slot(3).Name(), "Stereo Amplifier");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("Simple Low Pass Filter"), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find("deck A"), std::string::npos) << messages.texts[0];
    EXPECT_EQ(messages.texts[0].find("Stereo Amplifier"), std::string::npos) << messages.texts[0];
    EXPECT_NE(said.find("\"Simple Low Pass Filter\" is no longer installed"), std::string::npos) << said;
    z.FormClose();
  }
  EXPECT_EQ(SettingOf(inst, "PluginFileName2"), "-");
  {
    TDialogAnswerer messages;
    TZondaApp z;
    ASSERT_EQ(z.Start({}), -1);
    z.FormClose();
    EXPECT_TRUE(messages.texts.empty()) << "said again at the next start";
  }
}

}  // namespace
}  // namespace zonda::test
