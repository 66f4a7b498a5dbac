/*
 * Builds the list of capture devices and opens one of them. When the devices variable is set, its
 * text is parsed as semicolon-separated NAME=file:PATH[,options] or NAME=alsa:PCM entries;
 * otherwise the ALSA cards are enumerated. OpenCaptureDevice checks the format, opens a file or
 * ALSA source, wraps it in a CaptureDevice and posts kOpened. The UTF-8 helpers reject bad
 * user-given names and repair or shorten names that come from ALSA.
 */
#include "platform/audio/capture_devices.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/audio/alsa_source.h"
#include "platform/audio/file_source.h"

namespace platform {

namespace {

// Empty or all-blank text gives an empty view; otherwise the view runs from the first to the last
// non-blank byte.
std::string_view Trim(std::string_view text) {
  const char *blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Length of the UTF-8 character starting at text[pos], or 0 when the bytes there are not a
// well-formed character (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8CharLength(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above would exceed
  // U+10FFFF, so they fall to the final else and are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as malformed.
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(pos + i) & 0x3F);
  }
  // Overlong and out-of-range forms are caught from the decoded value: E0 80 80 decodes to 0,
  // below 0x800, so it is refused.
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = Utf8CharLength(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // DEL counts as a control character along with the C0 range; bytes from 0x80 up are left to
    // the UTF-8 check.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool ParseSpeed(std::string_view text, double *speed) {
  double value = 0;
  // The whole text must be a number, so "1.5x" fails. Infinite, NaN and negative values are
  // refused, but 0 is accepted. speed is written only on success.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (!std::isfinite(value) || value < 0) return false;
  *speed = value;
  return true;
}

bool ParseEnd(std::string_view text, FileDeviceEnd *end) {
  if (text == "silence") {
    *end = FileDeviceEnd::kSilence;
  } else if (text == "stop") {
    *end = FileDeviceEnd::kStop;
  } else if (text == "close") {
    *end = FileDeviceEnd::kClose;
  } else if (text == "loop") {
    *end = FileDeviceEnd::kLoop;
  } else {
    return false;
  }
  return true;
}

// Parses one entry; the reason it is malformed in `reason` otherwise.
bool ParseEntry(std::string_view entry, CaptureDeviceSpec *spec, std::string *reason) {
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) {
    *reason = "expected NAME=file:PATH or NAME=alsa:PCM";
    return false;
  }
  // Only the first '=' splits the entry, so the value may itself contain '='.
  std::string_view name = Trim(entry.substr(0, equals));
  std::string_view value = Trim(entry.substr(equals + 1));
  if (name.empty()) {
    *reason = "the device name is empty";
    return false;
  }
  if (!IsUtf8(name) || HasControlCharacter(name)) {
    *reason = "the device name is not printable UTF-8";
    return false;
  }
  spec->name = CutUtf8(name, kCaptureDeviceNameChars);
  if (HasControlCharacter(value)) {
    *reason = "control character in the device";
    return false;
  }

  // Everything after "alsa:" is the PCM name, commas included; no options are parsed for ALSA
  // entries.
  if (value.substr(0, 5) == "alsa:") {
    spec->kind = CaptureDeviceSpec::Kind::kAlsa;
    spec->target = std::string(value.substr(5));
    if (spec->target.empty()) {
      *reason = "no ALSA PCM name after \"alsa:\"";
      return false;
    }
    return true;
  }
  if (value.substr(0, 5) != "file:") {
    *reason = "the device must start with \"file:\" or \"alsa:\"";
    return false;
  }
  spec->kind = CaptureDeviceSpec::Kind::kFile;
  std::string_view rest = value.substr(5);
  size_t comma = rest.find(',');
  // When there is no comma, substr(0, npos) takes the whole rest as the path.
  spec->target = std::string(Trim(rest.substr(0, comma)));
  if (spec->target.empty()) {
    *reason = "no file path after \"file:\"";
    return false;
  }
  bool have_speed = false, have_end = false;
  // Each pass moves past the previous comma, so "file:a.wav,speed=2,eof=loop" yields two options.
  // An empty option, such as one left by a trailing comma, matches neither prefix and is reported
  // as unknown.
  while (comma != std::string_view::npos) {
    rest = rest.substr(comma + 1);
    comma = rest.find(',');
    std::string_view option = Trim(rest.substr(0, comma));
    if (option.substr(0, 6) == "speed=") {
      // A repeated speed is refused before it is parsed, so the first value is never overwritten.
      if (have_speed || !ParseSpeed(option.substr(6), &spec->speed)) {
        *reason = have_speed ? "speed given twice" : "speed must be a number of at least 0";
        return false;
      }
      have_speed = true;
    } else if (option.substr(0, 4) == "eof=") {
      if (have_end || !ParseEnd(option.substr(4), &spec->end)) {
        *reason = have_end ? "eof given twice" : "eof must be silence, stop, close or loop";
        return false;
      }
      have_end = true;
    } else {
      *reason = "unknown option \"" + std::string(option) + "\" (speed=F or eof=MODE)";
      return false;
    }
  }
  return true;
}

std::string DescribeFormat(const CaptureFormat &format) {
  return std::to_string(format.sample_rate) + " Hz, " + std::to_string(format.bits_per_sample) +
         " bits, " + std::to_string(format.channels) + " channel(s)";
}

}  // namespace

// Counts characters, stepping over a malformed byte as one, so the loop always advances. The cut
// falls on a character boundary: "aéb" with a limit of 2 keeps 3 bytes, "aé".
std::string CutUtf8(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < max_chars; ++chars) {
    size_t length = Utf8CharLength(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, pos));
}

// Each malformed byte becomes one '?': a lone C3 followed by 'A' gives "?A".
std::string MakeValidUtf8(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = Utf8CharLength(text, pos);
    if (length == 0) {
      out += '?';
      length = 1;
    } else {
      out += text.substr(pos, length);
    }
    pos += length;
  }
  return out;
}

bool ParseAudioDeviceList(std::string_view text, std::vector<CaptureDeviceSpec> *devices,
                          std::string *error) {
  // devices is cleared first and filled only once every entry has parsed, so a failure leaves it
  // empty rather than partly filled.
  devices->clear();
  std::vector<CaptureDeviceSpec> parsed;
  while (!text.empty()) {
    size_t semicolon = text.find(';');
    std::string_view entry = Trim(text.substr(0, semicolon));
    // The last entry, with no ';' after it, takes the rest of the text and ends the loop.
    text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    if (entry.empty()) continue;  // "a;;b" and a trailing ';' are harmless
    CaptureDeviceSpec spec;
    std::string reason;
    if (!ParseEntry(entry, &spec, &reason)) {
      *error =
          std::string(kAudioDevicesVariable) + ": entry \"" + std::string(entry) + "\": " + reason;
      return false;
    }
    parsed.push_back(std::move(spec));
  }
  *devices = std::move(parsed);
  return true;
}

CaptureDeviceList ListCaptureDevices() {
  CaptureDeviceList list;
  // When the variable is set, even to an empty value, it replaces ALSA enumeration entirely; a
  // parse error leaves devices empty and puts the message in error.
  if (const char *value = std::getenv(kAudioDevicesVariable)) {
    ParseAudioDeviceList(value, &list.devices, &list.error);
  } else {
    list.devices = ListAlsaCaptureDevices(&list.error);
  }
  return list;
}

std::unique_ptr<CaptureDevice> OpenCaptureDevice(uint32_t index, const CaptureFormat &format,
                                                 CaptureListener *listener, std::string *error) {
  // The list is rebuilt on each call, so the index refers to the current variable or set of cards.
  // Any listing error refuses every index, even when ALSA found some devices.
  CaptureDeviceList list = ListCaptureDevices();
  if (!list.error.empty()) {
    *error = list.error;
    return nullptr;
  }
  if (index >= list.devices.size()) {
    *error = "no audio capture device " + std::to_string(index) + " (there are " +
             std::to_string(list.devices.size()) + ")";
    return nullptr;
  }
  return OpenCaptureDevice(list.devices[index], format, listener, error);
}

std::unique_ptr<CaptureDevice> OpenCaptureDevice(const CaptureDeviceSpec &spec,
                                                 const CaptureFormat &format,
                                                 CaptureListener *listener, std::string *error) {
  const std::string prefix = "audio device \"" + spec.name + "\": ";
  // Only 16-bit mono or stereo at a non-zero rate is accepted, whatever the source could do.
  if (format.bits_per_sample != 16 || format.channels < 1 || format.channels > 2 ||
      format.sample_rate == 0) {
    *error = prefix + "cannot record " + DescribeFormat(format) +
             " (16-bit samples, 1 or 2 channels only)";
    return nullptr;
  }
  std::unique_ptr<CaptureSource> source;
  std::string reason;
  if (spec.kind == CaptureDeviceSpec::Kind::kFile) {
    source = OpenFileSource(spec, format, &reason);
  } else {
    source = OpenAlsaSource(spec.target, format, &reason);
  }
  if (!source) {
    *error = prefix + reason;
    return nullptr;
  }
  auto device = std::make_unique<CaptureDevice>(std::move(source), format, listener);
  // kOpened is posted on the calling thread before the device is returned, so it always comes
  // before any kData from Start.
  listener->OnCaptureEvent(CaptureEvent::kOpened, nullptr);
  return device;
}

}  // namespace platform
