/*
 * Reads the service's settings from routeConfig.ini and from the speaker-name file under the
 * documents folder, writing a default back whenever a needed value is empty. BuildRouteConfig
 * fixes the paths and the section and key names, and wraps each file in a CachedProfile whose
 * current contents every read consults. Writes go through WriteBack or UpdateProfile, and a file
 * whose last read reported a problem is never written. Defaults that could not be saved are kept
 * in UnsavedDefaults, so later reads in the process see the same values. The vocabulary id found
 * last is also kept globally for VocabularyId.
 */
#include "service/CommonSrc/RouteConfig.h"

#include <fcntl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/fs/data_folders.h"
#include "platform/profile/private_profile.h"
#include "platform/text/text_codec.h"
#include "service/CommonSrc/DeploymentSettings.h"

namespace {

// Indexed by RouteName. BuildRouteConfig copies these texts into config.names, which supply the
// section and key names for every lookup.
constexpr const char *kNameTexts[kRouteNameCount] = {
    "声道类型",       "单声道角色",     "左声道角色",     "右声道角色", "引擎种类",
    "当前引擎",       "Ip地址和端口",   "阿里Ip",         "阿里端口",   "汀络Ip",
    "汀络端口",       "单麦多人设置",   "热词配置",       "热词Id",     "音量设置",
    "最小音量",       "远程显示设置",   "ip地址",         "串口设置",   "波特率",
    "数据长度",       "麦克风标志位",   "串口索引",       "音频设置",   "音频存储路径",
    "麦克风最小音量", "当前客户端设置", "当前客户端种类",
};

// Holds the id from the latest EnsureHotWordId call for VocabularyId; it is empty until that first
// call.
std::mutex g_vocabulary_mutex;
std::string g_vocabulary_id;

// A value as the private-profile read gives it, with an empty default.
std::string ReadValue(platform::CachedProfile &file, std::string_view section,
                      std::string_view key) {
  // A missing key gives an empty string, so callers cannot tell a missing key from an empty value;
  // both count as empty when defaults are chosen.
  return file.Current()->document.Find(section, key, kSettingBufferSize).value_or(std::string());
}

std::string ReadRoute(const RouteConfig &config, std::string_view section, std::string_view key) {
  return ReadValue(*config.route_file, section, key);
}

// Prints a write-back that failed (see RouteConfig.h), with `consequence` after it.
void ReportFailedWrite(const RouteConfig &config, const std::string &what, const std::string &error,
                       std::string_view consequence = {}) {
  // A failure with no consequence stays silent when the settings folder itself is missing; a
  // failure that has a consequence is printed in every case.
  if (consequence.empty() && !platform::DirectoryExists(config.settings_folder)) return;
  std::string text = "cannot write " + what + " to " + config.route_config_path + ": " + error;
  if (!consequence.empty()) text += "; " + std::string(consequence);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// A file that is not read whole (reported when it was read) is not written either; only a
// write whose loss matters more than the others is mentioned again.
bool Unwritable(const RouteConfig &config, const std::string &what, std::string_view consequence) {
  if (config.route_file->Current()->problem.empty()) return false;
  if (!consequence.empty()) {
    ReportFailedWrite(config, what, "the file is left as it is (see above)", consequence);
  }
  return true;
}

// Writes a default back into routeConfig.ini; false when it could not be written.
bool WriteBack(const RouteConfig &config, std::string_view section, std::string_view key,
               std::string_view value, std::string_view consequence = {}) {
  const std::string what =
      "[" + std::string(section) + "] " + std::string(key) + "=" + std::string(value);
  if (Unwritable(config, what, consequence)) return false;
  std::string error;
  if (platform::WriteProfileString(config.route_config_path, section, key, value, &error)) {
    return true;
  }
  ReportFailedWrite(config, what, error, consequence);
  return false;
}

// Reads a routeConfig.ini value; an empty one becomes `fallback`, written back.
std::string ReadOrDefault(const RouteConfig &config, RouteName section, RouteName key,
                          std::string_view fallback) {
  std::string value = ReadRoute(config, config.Name(section), config.Name(key));
  // An empty value and a missing key both take the fallback. The write-back's result is ignored,
  // so the fallback is used even when it could not be saved.
  if (value.empty()) {
    value = std::string(fallback);
    WriteBack(config, config.Name(section), config.Name(key), value);
  }
  return value;
}

void ReportUnreadFile(const platform::ProfileFile &file) {
  std::fprintf(stderr, "%s\n", file.problem.c_str());
  std::fflush(stderr);
}

// routeConfig.ini is never needed whole: what it does not give comes from the defaults.
void ReportUnreadRouteFile(const platform::ProfileFile &file) {
  // When the document records a bad line, the message says only the lacking values come from
  // defaults; otherwise it says the whole service runs on them.
  std::fprintf(stderr, "%s; %s\n", file.problem.c_str(),
               file.document.bad_line() != 0 ? "the values it lacks are taken from the defaults"
                                             : "the service runs on the defaults");
  std::fflush(stderr);
}

void Print(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Defaults that could not be written to routeConfig.ini, kept so later reads in this process give
// the same values. An entry is cleared once a later write of it succeeds.
struct UnsavedDefaults {
  std::mutex mutex;
  std::string vocabulary_id;                      // guarded by mutex
  std::map<std::string, DeviceSettings> devices;  // by section name; guarded by mutex
};

// Parses an optionally signed decimal prefix without overflowing. It skips leading spaces and '\t'
// through '\r', stops at the first non-digit, and clamps the result to the int range. Examples: "
// 42x" gives 42, "" gives 0, "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN.
int SettingToInt(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // The cap inside the loop stops value*10 from overflowing long long on long digit strings.
    // Capping at INT_MAX+1 lets a negated value reach exactly INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

RouteConfig BuildRouteConfig() {
  return BuildRouteConfig(platform::DocumentsFolder());
}

RouteConfig BuildRouteConfig(const std::string &documents_folder) {
  RouteConfig config;
  config.documents_folder = documents_folder;
  config.settings_folder = documents_folder + "/Kelvox";
  config.route_config_path = config.settings_folder + "/routeConfig.ini";
  config.speaker_name_path = config.settings_folder + "/sigleDeviceultiplyMan.ini";
  for (size_t i = 0; i < kRouteNameCount; ++i) config.names[i] = kNameTexts[i];
  config.route_file =
      std::make_shared<platform::CachedProfile>(config.route_config_path, ReportUnreadRouteFile);
  config.speaker_file =
      std::make_shared<platform::CachedProfile>(config.speaker_name_path, ReportUnreadFile);
  config.unsaved = std::make_shared<UnsavedDefaults>();
  // ReadClientKind reads through route_file and uses names and unsaved, so all three must be set
  // first; it may write its default "1" back into the file.
  config.client_kind = ReadClientKind(config);
  return config;
}

const RouteConfig &TheRouteConfig() {
  // Built once, on first use; the language makes that static initialisation thread-safe. Its
  // client_kind reflects the file as it was at that moment.
  static const RouteConfig config = BuildRouteConfig();
  return config;
}

int ReadClientKind(const RouteConfig &config) {
  return SettingToInt(
      ReadOrDefault(config, RouteName::kClientSection, RouteName::kClientKind, "1"));
}

void CreateConfigFile(const RouteConfig &config) {
  if (!platform::DirectoryExists(config.settings_folder)) {
    std::error_code error;
    std::filesystem::create_directories(config.settings_folder, error);
    Print("Create dir " + config.settings_folder + " \n");
    if (error) {
      std::fprintf(stderr, "cannot create the settings folder %s: %s\n",
                   config.settings_folder.c_str(), error.message().c_str());
      return;
    }
  }
  // Non-blocking: a FIFO put in the file's place must not stop the start.
  const int fd = ::open(config.route_config_path.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "cannot create %s: %s\n", config.route_config_path.c_str(),
                 std::strerror(errno));
    return;
  }
  ::close(fd);
}

int ReadCurrentEngine(const RouteConfig &config) {
  const std::string &section = config.Name(RouteName::kEngineSection);
  const std::string &key = config.Name(RouteName::kCurrentEngine);
  const std::string value = ReadRoute(config, section, key);
  // Only "0", "2" and "4" are accepted. Any other value, empty included, is replaced in the file
  // by "4", and the cloud real-time engine is used.
  if (value == "0") return kEngineXunfei;
  if (value == "2") return kEngineClientLibrary;
  if (value == "4") return kEngineCloudRealtime;
  WriteBack(config, section, key, "4");
  return kEngineCloudRealtime;
}

std::string ReadEngineHost(int current_engine, const RouteConfig &config) {
  // The client-library engine has its own host key. Otherwise a public-cloud client takes its host
  // from PublicCloudHost, printing the error and returning an empty host when that fails.
  if (current_engine == kEngineClientLibrary) {
    return ReadOrDefault(config, RouteName::kAddressSection, RouteName::kClientLibraryHost,
                         kDefaultClientLibraryServerAddress);
  }
  if (config.client_kind == kClientPublicCloud) {
    HostPort public_host;
    std::string error;
    if (!PublicCloudHost(&public_host, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return {};
    }
    return public_host.host;
  }
  return ReadOrDefault(config, RouteName::kAddressSection, RouteName::kRealtimeHost,
                       kDefaultRealtimeServerAddress);
}

int ReadEnginePort(int current_engine, const RouteConfig &config) {
  if (current_engine == kEngineClientLibrary) {
    return SettingToInt(
        ReadOrDefault(config, RouteName::kAddressSection, RouteName::kClientLibraryPort, "12000"));
  }
  if (config.client_kind == kClientPublicCloud) {
    HostPort public_host;
    std::string ignored;  // ReadEngineHost reports a malformed host
    // On failure this gives kPublicCloudPort; a public-cloud client never reads a port key from
    // the file.
    return PublicCloudHost(&public_host, &ignored) ? public_host.port : kPublicCloudPort;
  }
  return SettingToInt(
      ReadOrDefault(config, RouteName::kAddressSection, RouteName::kRealtimePort, "80"));
}

std::string ReadAudioStorePath(const RouteConfig &config) {
  const std::string &section = config.Name(RouteName::kAudioSection);
  const std::string &key = config.Name(RouteName::kAudioStorePath);
  std::string value = ReadRoute(config, section, key);
  if (!value.empty()) return value;
  value = config.settings_folder + "/Sound";
  // Written as '?' a character outside code page 936 would send later starts elsewhere.
  if (platform::Cp936ToUtf8(platform::Utf8ToCp936(value)) == value) {
    WriteBack(config, section, key, value);
  } else {
    std::fprintf(stderr, "the audio folder %s cannot be stored in %s; it is used unsaved\n",
                 value.c_str(), config.route_config_path.c_str());
  }
  return value;
}

std::string ReadResultShowAddress(std::string_view current_text, const RouteConfig &config) {
  Print("ResultShowChar " + std::string(current_text) + " \n");
  const std::string &section = config.Name(RouteName::kDisplaySection);
  const std::string &key = config.Name(RouteName::kDisplayAddress);
  const std::string value = ReadRoute(config, section, key);
  // An empty value is written back as empty, so the key appears in the file though its value stays
  // empty.
  if (value.empty()) WriteBack(config, section, key, "");
  return value;
}

std::string FormatVocabularyId(const std::array<uint8_t, 16> &guid) {
  // be reads count bytes from at as one big-endian number; bytes 01 02, for example, give 0x0102.
  const auto be = [&](size_t at, size_t count) {
    unsigned long value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | guid[at + i];
    return value;
  };
  char text[33];
  // The text is 32 hex digits with no dashes: 8, 4 and 4 from the first eight bytes, then two per
  // byte. text[33] holds these and the terminator.
  std::snprintf(text, sizeof(text), "%08lX%04lX%04lx%02X%02X%02X%02X%02X%02X%02X%02X", be(0, 4),
                be(4, 2), be(6, 2), guid[8], guid[9], guid[10], guid[11], guid[12], guid[13],
                guid[14], guid[15]);
  return text;
}

std::string EnsureHotWordId(const RouteConfig &config) {
  const std::string &section = config.Name(RouteName::kHotWordSection);
  const std::string &key = config.Name(RouteName::kHotWordId);
  std::string id = ReadRoute(config, section, key);
  // The unsaved id is consulted only when the file gives an empty value; an id read from the file
  // is always used as it stands.
  if (id.empty()) {
    UnsavedDefaults &unsaved = *config.unsaved;
    std::lock_guard<std::mutex> lock(unsaved.mutex);
    // An id that could not be saved is used again: each restart of the devices would
    // otherwise upload the hot words to another vocabulary.
    id = unsaved.vocabulary_id;
    const bool made = id.empty();
    if (made) {
      uuid_t bytes;
      uuid_generate_random(bytes);
      std::array<uint8_t, 16> guid;
      std::memcpy(guid.data(), bytes, guid.size());
      id = FormatVocabularyId(guid);
    }
    // Unsaved, the next start makes another id, and the hot words of this one are left
    // behind on the server; said once, when the id is made.
    const bool saved =
        WriteBack(config, section, key, id,
                  made ? "the hot words will go to a new vocabulary at every start, the old "
                         "ones left on the server"
                       : "");
    // A saved id is cleared from memory because the file now holds it; an unsaved one is kept for
    // the next call in this process.
    unsaved.vocabulary_id = saved ? std::string() : id;
  }
  Print("guid: " + id + "\n");
  // The global is updated on every call, however the id was found, so VocabularyId returns the id
  // of the latest call.
  std::lock_guard<std::mutex> lock(g_vocabulary_mutex);
  g_vocabulary_id = id;
  return id;
}

std::string VocabularyId() {
  std::lock_guard<std::mutex> lock(g_vocabulary_mutex);
  return g_vocabulary_id;
}

int ReadBaudRate(const RouteConfig &config) {
  return SettingToInt(
      ReadOrDefault(config, RouteName::kSerialSection, RouteName::kBaudRate, "9600"));
}

std::string ReadSerialPortIndex(const RouteConfig &config) {
  return ReadOrDefault(config, RouteName::kSerialSection, RouteName::kSerialPortIndex, "1");
}

int ReadFrameLength(const RouteConfig &config) {
  return SettingToInt(
      ReadOrDefault(config, RouteName::kSerialSection, RouteName::kFrameLength, "11"));
}

std::string ReadIdBytePositions(const RouteConfig &config) {
  return ReadOrDefault(config, RouteName::kSerialSection, RouteName::kIdBytePositions, "26");
}

DeviceSettings ReadDeviceSettings(std::string_view device_name, const RouteConfig &config) {
  // An empty channel type means the device has no settings in the file yet. Then any defaults
  // WriteDeviceDefaults could not save replace all four values read.
  const auto read = [&](RouteName key) { return ReadRoute(config, device_name, config.Name(key)); };
  DeviceSettings settings{read(RouteName::kChannelType), read(RouteName::kMonoRole),
                          read(RouteName::kLeftRole), read(RouteName::kRightRole)};
  if (settings.channel_type.empty()) {
    UnsavedDefaults &unsaved = *config.unsaved;
    std::lock_guard<std::mutex> lock(unsaved.mutex);
    const auto kept = unsaved.devices.find(std::string(device_name));
    if (kept != unsaved.devices.end()) settings = kept->second;
  }
  return settings;
}

void WriteDeviceDefaults(std::string_view device_name, int device_index,
                         const RouteConfig &config) {
  // Devices count from 1 in their names. Index 0 gets channel type "1" and role names ending in 1;
  // index 2 gets "0" and names ending in 3.
  const std::string n = std::to_string(device_index + 1);
  const DeviceSettings defaults{device_index == 0 ? "1" : "0", "角色" + n, "左声道角色" + n,
                                "右声道角色" + n};
  const std::string what = "the defaults of [" + std::string(device_name) + "]";
  bool written = false;
  if (!Unwritable(config, what, {})) {
    std::string error;
    // All four keys are set in one update of the file rather than in four separate writes.
    written = platform::UpdateProfile(
        config.route_config_path,
        [&](platform::ProfileDocument &doc) {
          doc.Set(device_name, config.Name(RouteName::kChannelType), defaults.channel_type);
          doc.Set(device_name, config.Name(RouteName::kMonoRole), defaults.mono_role);
          doc.Set(device_name, config.Name(RouteName::kLeftRole), defaults.left_role);
          doc.Set(device_name, config.Name(RouteName::kRightRole), defaults.right_role);
        },
        &error);
    if (!written) ReportFailedWrite(config, what, error);
  }
  // Unwritten, they are the device's settings all the same, as the file would have them.
  UnsavedDefaults &unsaved = *config.unsaved;
  std::lock_guard<std::mutex> lock(unsaved.mutex);
  // A successful write removes any earlier unsaved copy, so the file's values are read again. A
  // failed one keeps these defaults for ReadDeviceSettings.
  if (written) {
    unsaved.devices.erase(std::string(device_name));
  } else {
    unsaved.devices[std::string(device_name)] = defaults;
  }
}

int ReadDeviceMinVolume(std::string_view device_name, const RouteConfig &config) {
  const std::string &key = config.Name(RouteName::kDeviceMinVolume);
  const std::string value = ReadRoute(config, device_name, key);
  // A non-empty value is parsed even when it is not a number, which gives 0. Only an empty value
  // takes 50, and that is written back.
  if (!value.empty()) return SettingToInt(value);
  WriteBack(config, device_name, key, "50");
  return 50;
}

void EnsureSpeakerNameFile(const RouteConfig &config) {
  // Non-blocking: a FIFO put in the file's place must not stop the start.
  const int fd = ::open(config.speaker_name_path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  // O_APPEND without truncation leaves existing names untouched; a failure to open is not
  // reported.
  if (fd >= 0) ::close(fd);
}

std::string ReadSpeakerName(uint16_t speaker_id, const RouteConfig &config) {
  char key[8];
  // The key is the id as four uppercase hex digits, so 26 becomes "001A". key[8] leaves room for
  // these and the terminator.
  std::snprintf(key, sizeof(key), "%04X", static_cast<unsigned>(speaker_id));
  return ReadValue(*config.speaker_file, config.Name(RouteName::kSpeakerSection), key);
}
