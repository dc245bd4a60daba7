// zonda-engine: the real decks, mixer, filters, equalisers, recorder and audio
// device library without a window, driven by a script of timed commands (see
// --help and tools/zonda-engine/EngineScript.h).
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "analysis/BeatGrid.h"
#include "lists/M3UImport.h"
#include "tools/zonda-engine/EngineHost.h"
#include "tools/zonda-engine/EngineScript.h"

namespace {

constexpr std::streamsize kMaxScriptBytes = 16 << 20;

void PrintHelp() {
  std::printf(
      "usage: zonda-engine [OPTIONS] [SCRIPT]\n"
      "\n"
      "Runs the real two-deck engine without a window, driven by SCRIPT (a file,\n"
      "or standard input when SCRIPT is - or absent).\n"
      "\n"
      "Options\n"
      "  --device KIND     play in real time through libilvex.so on KIND: null (no\n"
      "                    hardware, paced by the clock), portaudio, jack or alsa;\n"
      "                    without --device and --offline the library's own choice\n"
      "  --offline         render as fast as the machine allows, calling the output\n"
      "                    callback path block after block\n"
      "  --out FILE        offline: write the output to a WAV file, four channels\n"
      "                    (master left, master right, headphones left, right)\n"
      "  --master-only     offline: write only the two master channels\n"
      "  --line-a FILE     offline: play FILE into line A (the microphone of onair,\n"
      "                    and deck A's line input); silent without it\n"
      "  --line-b FILE     offline: play FILE into line B (deck B's line input)\n"
      "  --block FRAMES    device block, 64..2205 frames (offline default 512);\n"
      "                    offline, commands take effect at the first block that\n"
      "                    starts at or after their time\n"
      "  --autodj LIST     instead of a script, the Auto-DJ mixes the play list LIST\n"
      "                    (.m3u, .m3u8) unattended and beat-matched, in order, until\n"
      "                    its last song has played out; a file that cannot be loaded\n"
      "                    is skipped; each load, crossfade and skip is printed\n"
      "  --mixtime S       the Auto-DJ's mixing time, 2 to 15 seconds (default 10)\n"
      "  --list-effects    print the effects the slots can load, one a line:\n"
      "                    identifier, tab, kind (native, ladspa or lv2), tab, name\n"
      "  --keylock-engine E  the key lock engine of both decks: splice (built in,\n"
      "                    the default), rubberband (Rubber Band R3, cleanest) or\n"
      "                    rubberband-r2 (Rubber Band R2, cheaper)\n"
      "  --resampler R     conversion of files not at 44.1 kHz: linear (built in,\n"
      "                    the default) or soxr (libsoxr, very high quality)\n"
      "  --tempo-source S  grid (the whole track's beat grid, the default) or chunk\n"
      "                    (the analysis of each 6-second chunk)\n"
      "  --bpm-range R     fold analysed grid tempos into R: auto (default) or LO-HI\n"
      "                    such as 70-140, 85-170, 100-200\n"
      "  --record-quality N  the quality of 'record start' files: FLAC level 0-8\n"
      "                    (5), Ogg Vorbis quality 0-10 (6), Opus 16-510 kbit/s\n"
      "                    (160), MP3 32-320 kbit/s (320); -1 each format's default\n"
      "  --artist NAME     the artist tag of recordings\n"
      "  --broadcast URL   real time: broadcast the master live to an Icecast server,\n"
      "                    icecast://USER:PASSWORD@HOST:PORT/MOUNT (or shoutcast://\n"
      "                    USER:PASSWORD@HOST:PORT); a lost server is retried after\n"
      "                    1, 2, 4 ... 30 s, a refused login is reported once; the\n"
      "                    state goes to standard error, and 'report' adds\n"
      "                    'broadcast STATE dropped FRAMES sent FRAMES'\n"
      "  --broadcast-format F  mp3 (default), ogg (Vorbis) or opus\n"
      "  --broadcast-bitrate KBPS  32..320 (default 128)"
      "  --check           check the script and exit\n"
      "  --verbose         report every command and load on standard error\n"
      "  --help            this text\n"
      "\n"
      "Ctrl-C ends a run as an end command would (recording and output finished).\n"
      "Exit status: 0 done (a track that cannot be loaded is reported and the run\n"
      "goes on), 1 device or output file failure, 2 usage or script errors (each\n"
      "as SCRIPT:LINE: message; nothing is played).\n"
      "\n"
      "%s",
      zonda::host::ScriptHelp());
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "zonda-engine: %s (see --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zonda::host::THostOptions options;
  bool offline = false, check = false, haveDevice = false;
  std::string device, outFile, scriptFile, autoDjList;
  double mixTime = 10.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    } else if (a == "--offline") {
      offline = true;
    } else if (a == "--master-only") {
      options.masterOnly = true;
    } else if (a == "--list-effects") {
      return zonda::host::TEngineHost::ListEffects();
    } else if (a == "--check") {
      check = true;
    } else if (a == "--verbose") {
      options.verbose = true;
    } else if (a == "--device") {
      if (!value(device)) return Usage("--device needs null, portaudio, jack or alsa");
      if (device != "null" && device != "portaudio" && device != "jack" && device != "alsa") {
        return Usage("unknown device '" + device + "'; use null, portaudio, jack or alsa");
      }
      haveDevice = true;
    } else if (a == "--out") {
      if (!value(outFile) || outFile.empty()) return Usage("--out needs a file name");
    } else if (a == "--line-a" || a == "--line-b") {
      if (!value(options.lineFiles[a == "--line-a" ? 0 : 1]) || options.lineFiles[a == "--line-a" ? 0 : 1].empty()) {
        return Usage(a + " needs a file name");
      }
    } else if (a == "--autodj") {
      if (!value(autoDjList) || autoDjList.empty()) return Usage("--autodj needs a play list");
    } else if (a == "--mixtime") {
      std::string v;
      if (!value(v)) return Usage("--mixtime needs seconds");
      char* end = nullptr;
      mixTime = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(mixTime >= 2.0 && mixTime <= 15.0)) {
        return Usage("--mixtime takes 2 to 15 seconds");
      }
    } else if (a == "--keylock-engine") {
      std::string v;
      if (!value(v)) return Usage("--keylock-engine needs splice, rubberband or rubberband-r2");
      if (v == "splice") {
        options.keyLockEngine = 0;
      } else if (v == "rubberband" || v == "rubberband-r3") {
        options.keyLockEngine = 1;
      } else if (v == "rubberband-r2") {
        options.keyLockEngine = 2;
      } else {
        return Usage("--keylock-engine takes splice, rubberband or rubberband-r2");
      }
    } else if (a == "--tempo-source") {
      std::string v;
      if (!value(v) || (v != "grid" && v != "chunk")) return Usage("--tempo-source takes grid or chunk");
      options.perChunk = v == "chunk";
    } else if (a == "--bpm-range") {
      std::string v;
      zonda::TBpmRange range;
      if (!value(v) || !zonda::ParseBpmRange(v, range)) return Usage("--bpm-range takes auto or LO-HI such as 70-140");
      options.bpmRange = v;
    } else if (a == "--resampler") {
      std::string v;
      if (!value(v)) return Usage("--resampler needs linear or soxr");
      if (v == "linear") {
        options.resampler = 0;
      } else if (v == "soxr") {
        options.resampler = 1;
      } else {
        return Usage("--resampler takes linear or soxr");
      }
    } else if (a == "--record-quality") {
      std::string v;
      if (!value(v)) return Usage("--record-quality needs a number");
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < -1 || n > 510) return Usage("--record-quality takes -1 to 510");
      options.recordQuality = static_cast<int32_t>(n);
    } else if (a == "--artist") {
      if (!value(options.artist)) return Usage("--artist needs a name");
    } else if (a == "--broadcast") {
      if (!value(options.broadcastUrl)) return Usage("--broadcast needs icecast://USER:PASSWORD@HOST:PORT/MOUNT");
      std::string error;
      if (!zonda::ParseBroadcastUrl(options.broadcastUrl, &error)) return Usage(error);
    } else if (a == "--broadcast-format") {
      std::string v;
      if (!value(v) || !zonda::BroadcastFormatFromName(v)) return Usage("--broadcast-format takes mp3, ogg or opus");
      options.broadcastFormat = *zonda::BroadcastFormatFromName(v);
    } else if (a == "--broadcast-bitrate") {
      std::string v;
      if (!value(v)) return Usage("--broadcast-bitrate needs a number");
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 32 || n > 320) return Usage("--broadcast-bitrate takes 32 to 320");
      options.broadcastKbps = static_cast<int32_t>(n);
    } else if (a == "--block") {
      std::string v;
      if (!value(v)) return Usage("--block needs a frame count");
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 64 || n > 2205) return Usage("--block takes 64 to 2205 frames");
      options.blockFrames = static_cast<int32_t>(n);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Usage("unknown option " + a);
    } else if (scriptFile.empty()) {
      scriptFile = a;
    } else {
      return Usage("only one script");
    }
  }
  if (offline && haveDevice) return Usage("--offline and --device exclude each other");
  if (offline && !options.broadcastUrl.empty()) return Usage("--broadcast streams in real time: not with --offline");
  if (!offline && (!outFile.empty() || options.masterOnly)) {
    return Usage("--out and --master-only belong to --offline (record a real-time run with 'record start FILE')");
  }
  if (!offline && (!options.lineFiles[0].empty() || !options.lineFiles[1].empty())) {
    return Usage("--line-a and --line-b belong to --offline (in real time the device's inputs are used)");
  }

  if (!autoDjList.empty()) {
    if (!scriptFile.empty()) return Usage("--autodj replaces the script");
    options.autoDjFiles = zonda::ReadPlaylistFiles(autoDjList);
    if (options.autoDjFiles.empty()) {
      std::fprintf(stderr, "zonda-engine: %s names no file that exists\n", autoDjList.c_str());
      return 2;
    }
    options.autoDjMixTime = static_cast<int32_t>(std::lround(mixTime * 10.0));
    if (check) return 0;
    zonda::host::TEngineHost host(options);
    std::signal(SIGINT, [](int) { zonda::host::TEngineHost::RequestStop(); });
    std::signal(SIGTERM, [](int) { zonda::host::TEngineHost::RequestStop(); });
    const zonda::host::TScript none;
    return offline ? host.RunOffline(none, outFile) : host.RunRealTime(none, device);
  }

  std::string text, name, baseDir;
  if (scriptFile.empty() || scriptFile == "-") {
    name = "<stdin>";
    std::ostringstream s;
    s << std::cin.rdbuf();
    text = s.str();
  } else {
    name = scriptFile;
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zonda-engine: cannot read %s\n", scriptFile.c_str());
      return 2;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    baseDir = std::filesystem::path(scriptFile).parent_path().string();
  }
  if (static_cast<std::streamsize>(text.size()) > kMaxScriptBytes) {
    std::fprintf(stderr, "zonda-engine: %s: a script is at most 16 MB\n", name.c_str());
    return 2;
  }
  if (text.find('\0') != std::string::npos) {
    std::fprintf(stderr, "zonda-engine: %s: not a text file\n", name.c_str());
    return 2;
  }

  const zonda::host::TScript script = zonda::host::ParseScript(text, baseDir);
  if (!script.errors.empty()) {
    std::fputs(zonda::host::FormatErrors(script, name).c_str(), stderr);
    return 2;
  }
  if (check) return 0;

  zonda::host::TEngineHost host(options);
  // Ctrl-C ends the run as an "end" command would: the recording and the
  // output file are finished.
  std::signal(SIGINT, [](int) { zonda::host::TEngineHost::RequestStop(); });
  std::signal(SIGTERM, [](int) { zonda::host::TEngineHost::RequestStop(); });
  return offline ? host.RunOffline(script, outFile) : host.RunRealTime(script, device);
}
