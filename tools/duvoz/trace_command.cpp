// SPDX-License-Identifier: MIT
// duvoz trace IN.img: every output call of the module, in order, one per
// line, for a host developer to see what the module does. --stop-every N
// stops at every N-th break, saves the position, closes the file, opens it
// in a fresh record and resumes from the saved position.
#include "commands.h"
#include "diagnostics.h"
#include "input_file.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/module.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

struct TraceArgs {
  std::string input;
  bool digest = false;
  bool json = false;
  // 0 means the trace runs through without stopping; onBreak tests for it before dividing.
  uint32_t stopEvery = 0;
  duvoz::host::ImageLimits limits;
  uint64_t maxInputBytes = kDefaultMaxInputBytes;
};

// A 64-bit FNV-1a digest: enough to tell lines apart, with no dependency.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
  // Each byte is XORed in before the multiplication, which wraps modulo 2^64. An empty span gives
  // this start value back.
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string hexBytes(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string hex64(uint64_t v) {
  // Sixteen digits and the terminating zero fit in 20 bytes. Leading zeros are kept, so every
  // digest has the same width.
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// One trace line, built as name=value pairs and printed as text or JSON.
class TraceLine {
 public:
  // The JSON object is left open here; num() and str() add to it and print() closes it. Names and
  // keys go in unescaped, so they have to be plain literals.
  TraceLine(bool json, int id, const char *name) : json_(json) {
    if (json_) {
      text_ = "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"";
    } else {
      text_ = std::to_string(id) + " " + name;
    }
  }
  // For steps of the tracer itself, which have no call number: text mode marks them with "# ",
  // JSON uses "event" in place of "id" and "name".
  TraceLine(bool json, const char *event) : json_(json) {
    text_ = json_ ? std::string("{\"event\":\"") + event + "\"" : std::string("# ") + event;
  }
  TraceLine &num(const char *key, uint64_t value) {
    text_ += json_ ? std::string(",\"") + key + "\":" + std::to_string(value)
                   : std::string(" ") + key + "=" + std::to_string(value);
    return *this;
  }
  // JSON puts a backslash before quotes and backslashes and drops control characters, so a"b
  // becomes a\"b. Text mode writes the value unchanged.
  TraceLine &str(const char *key, const std::string &value) {
    if (json_) {
      std::string quoted;
      for (char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        quoted += c;
      }
      text_ += std::string(",\"") + key + "\":\"" + quoted + "\"";
    } else {
      text_ += std::string(" ") + key + "=" + value;
    }
    return *this;
  }
  // Adds the line's ending to the text itself, so call it once, as the last step of a chain.
  void print() {
    text_ += json_ ? "}\n" : "\n";
    std::fwrite(text_.data(), 1, text_.size(), stdout);
  }

 private:
  bool json_;
  std::string text_;
};

// Prints one line for each callback. runTrace uses the same listener for every decoder it opens,
// and the listener holds the arguments by reference, so both must outlive those decoders.
class TraceListener final : public duvoz::host::DecodeListener {
 public:
  explicit TraceListener(const TraceArgs &args) : args_(args) {}

  void onSectionKind(int16_t kind) override {
    TraceLine(args_.json, SORTN_SECTION_KIND, "SORTN_SECTION_KIND").num("kind", uint64_t(kind)).print();
  }
  void onHeader(const ImgBitmapHeader &h) override {
    TraceLine(args_.json, SORTN_BITMAP_HEADER, "SORTN_BITMAP_HEADER")
        .num("structSize", h.structSize).num("imageKind", h.imageKind)
        .num("width", h.width).num("height", h.height)
        .num("tileWidth", h.tileWidth).num("tileHeight", h.tileHeight)
        .num("bitsPerPixel", h.bitsPerPixel).num("planes", h.planes)
        .num("reservedA", h.reservedA).num("reservedB", h.reservedB)
        .print();
  }
  void onPaletteBegin() override {
    // An entry arrives without its index, so it is counted here, starting again at 0 for each
    // palette, also when a reopened file sends its palette anew.
    paletteIndex_ = 0;
    TraceLine(args_.json, SORTN_PALETTE_BEGIN, "SORTN_PALETTE_BEGIN").print();
  }
  void onPaletteEntry(duvoz::host::PaletteEntry e) override {
    TraceLine(args_.json, SORTN_PALETTE_ENTRY, "SORTN_PALETTE_ENTRY")
        .num("index", paletteIndex_++).num("red", e.red).num("green", e.green).num("blue", e.blue)
        .print();
  }
  void onPaletteEnd() override { TraceLine(args_.json, SORTN_PALETTE_END, "SORTN_PALETTE_END").print(); }
  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    TraceLine t(args_.json, SORTN_SCAN_LINE, "SORTN_SCAN_LINE");
    t.num("line", lineNumber).num("bytes", line.size());
    if (args_.digest)
      t.str("fnv1a64", hex64(fnv1a(line)));
    else
      t.str("hex", hexBytes(line));
    t.print();
  }
  bool onBreak(int16_t kind, uint32_t linesDone) override {
    // With stopEvery 3, line breaks at 3, 6 and 9 lines done answer 1; breaks of another kind
    // answer 0. A true answer is what makes read() come back as stopped in runTrace.
    bool stop = kind == SOBRK_LINE && args_.stopEvery != 0 && linesDone % args_.stopEvery == 0;
    TraceLine(args_.json, SORTN_BREAK, "SORTN_BREAK").num("kind", uint64_t(kind)).num("answer", stop ? 1 : 0).print();
    return stop;
  }

 private:
  const TraceArgs &args_;
  uint64_t paletteIndex_ = 0;
};

void printSave(bool json, const char *event, const ImgSave &s) {
  TraceLine(json, event).num("seekPos", s.seekPos).num("curLine", s.curLine).num("repeatCount", s.repeatCount).print();
}

// Used for the first pass and again after each stop. The decoder is on the heap so that runTrace
// can destroy it and put a new one in its place.
std::unique_ptr<duvoz::host::Decoder> openTraced(const duvoz::host::Module &module, const TraceArgs &args,
                                                 const InputFile &in, TraceListener &listener) {
  auto decoder = std::make_unique<duvoz::host::Decoder>(module, in.open(), listener);
  const ImgFileInfo &info = decoder->fileInfo();
  // The result is a fixed 0 because a constructor that throws never gets here. strnlen keeps the
  // read inside formatName if the name fills the array without a terminating zero.
  TraceLine(args.json, "open").num("result", 0).num("infoCodeA", info.infoCodeA).num("infoCodeB", info.infoCodeB)
      .str("formatName", std::string(info.formatName, strnlen(info.formatName, sizeof info.formatName)))
      .print();
  return decoder;
}

// The trace of a file that is no IMG file, or of a picture above the
// limit, would be pages of noise (gigabytes for a header of 16 bytes): those
// are refused before the first line. A file that convert refuses for its
// layout is traced: seeing what the module makes of it is the point.
void refuseBeforeTracing(const InputFile &in, const ImgBitmapHeader &header, const duvoz::host::ImageLimits &limits) {
  using duvoz::host::ImageProblemKind;
  // Only the two kinds tested below end the trace; any other problem found is passed over.
  auto problem = duvoz::host::findImageProblem(in.rawHeader(), header, limits);
  if (problem.kind == ImageProblemKind::notGemImg) throw duvoz::host::ImageRefused(problem);
  if (problem.kind == ImageProblemKind::tooLarge) throw duvoz::host::ImageRefused(problem, " (see --max-pixels)");
}

// Returns the exit status: 0 for a full picture, kExitWarning if the data ended early,
// kExitFailure for a HostError, which is reported here and goes no further.
int runTrace(const ToolOptions &options, const TraceArgs &args) {
  const std::string inputName = inputDisplayName(args.input);
  try {
    auto module = duvoz::host::Module::find(options.modulePath);
    InputFile in(args.input, args.maxInputBytes);
    {
      // This first decoder only supplies the header for the check. Its listener prints nothing,
      // and the block closes it before the traced one opens.
      duvoz::host::DecodeListener silent;
      duvoz::host::Decoder first(module, in.open(), silent);
      refuseBeforeTracing(in, first.header(), args.limits);
    }
    TraceListener listener(args);
    auto decoder = openTraced(module, args, in, listener);
    decoder->section();
    // Keeps the first line number reported across all the decoders; later ones don't replace it.
    std::optional<uint32_t> dataEnd;
    while (decoder->read() == duvoz::host::ReadOutcome::stopped) {
      ImgSave saved = decoder->save();
      printSave(args.json, "save", saved);
      // Must be asked before the reset below, which destroys the decoder that knows the answer.
      if (!dataEnd) dataEnd = decoder->dataEndLine();
      // Without this, the assignment below would build the new decoder while the old one was still
      // alive, since its right side is evaluated first.
      decoder.reset();  // close, hand the file back, free the record
      decoder = openTraced(module, args, in, listener);
      // A failed restore is only recorded, as seekResult 1; the loop goes on to read() either way.
      // section() isn't called again after a restore.
      bool seekOk = decoder->restore(saved);
      TraceLine(args.json, "restore").num("seekPos", saved.seekPos).num("curLine", saved.curLine)
          .num("repeatCount", saved.repeatCount).num("seekResult", seekOk ? 0 : 1).print();
    }
    if (!dataEnd) dataEnd = decoder->dataEndLine();
    uint32_t height = decoder->header().height;
    // Flushed before the warning so that the trace comes out ahead of it, and so that a failed
    // write ends in kExitFailure.
    if (std::fflush(stdout) != 0) throw HostError("cannot write the trace to standard output");
    if (!dataEnd) return 0;
    reportWarning(inputName, duvoz::host::dataEndsMessage(*dataEnd, height));
    return kExitWarning;
  } catch (const HostError &e) {
    // Pushes out the lines traced so far, so that they come before the error message.
    std::fflush(stdout);
    reportError(inputName, e.what());
    return kExitFailure;
  }
}

}  // namespace

void addTraceCommand(CLI::App &app, ToolOptions &options) {
  // Parsing happens after this function has returned, so the callback holds a share of the
  // arguments to keep the bound fields alive. options is captured by reference and must outlive
  // the app.
  auto args = std::make_shared<TraceArgs>();
  CLI::App *cmd = app.add_subcommand("trace", "Print the module's output calls for one IMG file, in order");
  cmd->footer(kExitStatusHelp);
  cmd->add_option("input", args->input, "The IMG file; - for standard input")->required();
  cmd->add_option("--max-pixels", args->limits.maxPixels, "Refuse images with more pixels than this")
      ->capture_default_str();
  cmd->add_option("--max-input-bytes", args->maxInputBytes,
                  "Refuse standard input or a pipe that holds more bytes than this")
      ->capture_default_str();
  cmd->add_flag("--digest", args->digest, "Print a 64-bit FNV-1a digest of each line instead of its bytes");
  cmd->add_flag("--json", args->json, "One JSON object per line");
  cmd->add_option("--stop-every", args->stopEvery,
                  "Stop at every N-th line, save, reopen the file in a fresh record, restore and resume")
      ->check(CLI::Validator(
          [](std::string &value) -> std::string {
            // The check sees the raw text: "0", "00" and an empty value are refused, "10" passes.
            // Text that is no number passes here too and is left to the conversion to uint32_t. An
            // empty string returned means accepted.
            return value.find_first_not_of("0") == std::string::npos ? "must be at least 1" : "";
          },
          "N >= 1"));
  // A callback returns nothing, so the status travels back through options.
  cmd->callback([&options, args] { options.exitStatus = runTrace(options, *args); });
}

}  // namespace duvoz::tool
