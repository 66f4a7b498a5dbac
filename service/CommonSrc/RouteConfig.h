// The service's settings files and their readers.
//
// Two INI files live in the settings folder <documents>/Kelvox: routeConfig.ini (engine,
// servers, audio folder, vocabulary id, serial reader, client kind, one section per
// microphone) and the speaker-name file sigleDeviceultiplyMan.ini (speaker id -> person
// name). They are in code page 936, or in UTF-8 when a user saved them so (they are then
// written in UTF-8 too). Neither is held open: each value is read when it is needed, from
// the file as it is then (a file is parsed again only when it changed, so a lookup for
// each result line costs no parse), and a missing or empty value is written back with its
// default at that moment, so the file fills itself with defaults as the service runs.
//
// A file that is not read (larger than platform::kProfileSizeLimit, not a regular file)
// or not written (valid in no encoding: its other lines are read) is reported on standard
// error once for each version of it; the values it does not give are the defaults. A
// write-back that fails is reported with the file, the key and the reason, and the default
// is used all the same. Only while the settings folder does not exist (the first start:
// its first reads come before CreateConfigFile) a failed write-back is left unsaid, as a
// later start writes it. Two defaults that are read again are kept in memory when they
// cannot be written: the vocabulary id (another read would make a new one) and a
// microphone's section (read again to open the device), so the service runs on the same
// values for the rest of the process, as it would with a file that took them.
//
// Every reader takes the file, section and key names from a RouteConfig, by default the
// process-wide one (TheRouteConfig), which is built on first use. Tests pass their own.
// Any thread may call the readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/profile/profile_file.h"

// The recognition engine the service uses ([引擎种类] 当前引擎).
enum AsrEngineKind : int {
  kEngineXunfei = 0,
  kEngineClientLibrary = 2,
  kEngineCloudRealtime = 4,
};

// Who runs the service ([当前客户端设置] 当前客户端种类). Any other value acts as ordinary.
enum ClientKind : int {
  kClientOrdinary = 1,
  kClientSharedMicrophone = 2,  // one microphone, speaker ids from the serial port
  kClientPublicCloud = 3,       // cloud engine and hot words on the public cloud
};

// The section and key names of both files, in the order of the record's name table.
enum class RouteName : size_t {
  kChannelType,        // 声道类型 (device section)
  kMonoRole,           // 单声道角色 (device section)
  kLeftRole,           // 左声道角色 (device section)
  kRightRole,          // 右声道角色 (device section)
  kEngineSection,      // 引擎种类
  kCurrentEngine,      // 当前引擎
  kAddressSection,     // Ip地址和端口
  kRealtimeHost,       // 阿里Ip
  kRealtimePort,       // 阿里端口
  kClientLibraryHost,  // 汀络Ip
  kClientLibraryPort,  // 汀络端口
  kSpeakerSection,     // 单麦多人设置 (speaker-name file)
  kHotWordSection,     // 热词配置
  kHotWordId,          // 热词Id
  kVolumeSection,      // 音量设置 (named only; never read or written)
  kMinVolume,          // 最小音量 (named only; never read or written)
  kDisplaySection,     // 远程显示设置
  kDisplayAddress,     // ip地址
  kSerialSection,      // 串口设置
  kBaudRate,           // 波特率
  kFrameLength,        // 数据长度
  kIdBytePositions,    // 麦克风标志位
  kSerialPortIndex,    // 串口索引
  kAudioSection,       // 音频设置
  kAudioStorePath,     // 音频存储路径
  kDeviceMinVolume,    // 麦克风最小音量 (device section)
  kClientSection,      // 当前客户端设置
  kClientKind,         // 当前客户端种类
  kCount
};
inline constexpr size_t kRouteNameCount = static_cast<size_t>(RouteName::kCount);

// Values are read into a buffer of this many bytes of code page 936 with its NUL, so at
// most 199 bytes come back.
inline constexpr size_t kSettingBufferSize = 200;

// The defaults of routeConfig.ini kept in memory because they could not be written.
struct UnsavedDefaults;

// Built once per process; every reader takes its names from it. Texts are UTF-8.
struct RouteConfig {
  std::string documents_folder;   // the user's documents folder
  std::string settings_folder;    // <documents>/Kelvox
  std::string route_config_path;  // <settings>/routeConfig.ini
  std::string speaker_name_path;  // <settings>/sigleDeviceultiplyMan.ini
  std::array<std::string, kRouteNameCount> names;
  int client_kind = kClientOrdinary;  // read by ReadClientKind while the record is built
  // The readers of the two files; copies of the record share them.
  std::shared_ptr<platform::CachedProfile> route_file;
  std::shared_ptr<platform::CachedProfile> speaker_file;
  std::shared_ptr<UnsavedDefaults> unsaved;

  const std::string &Name(RouteName name) const { return names[static_cast<size_t>(name)]; }
};

// Composes the paths under `documents_folder` (by default platform::DocumentsFolder():
// $XDG_DOCUMENTS_DIR, else $HOME/Documents), fills the name table and reads the client
// kind.
RouteConfig BuildRouteConfig();
RouteConfig BuildRouteConfig(const std::string &documents_folder);

// The process-wide record, built by BuildRouteConfig() the first time it is asked for.
const RouteConfig &TheRouteConfig();

// Integer value of a setting text like the C library's atoi: leading blanks, an optional
// sign and decimal digits; 0 without digits; clamped to the int range.
int SettingToInt(std::string_view text);

// [当前客户端设置] 当前客户端种类; empty -> "1" written back. The integer value.
int ReadClientKind(const RouteConfig &config);

// Creates the settings folder when it does not exist (and the folders above it, which a
// Linux account may lack), printing "Create dir <folder> \n", then an empty
// routeConfig.ini; an existing file is left as it is.
void CreateConfigFile(const RouteConfig &config = TheRouteConfig());

// [引擎种类] 当前引擎: exactly "0", "2" or "4"; anything else, empty included, is
// rewritten to "4".
int ReadCurrentEngine(const RouteConfig &config = TheRouteConfig());

// Host and port of the current engine's server: for engine 2 [Ip地址和端口] 汀络Ip and
// 汀络端口 (defaults: the client-library server address and "12000"); otherwise, for client
// kind 3, the public cloud host and its port (nothing read or written); otherwise 阿里Ip
// and 阿里端口 (defaults: the real-time server address and "80").
std::string ReadEngineHost(int current_engine, const RouteConfig &config = TheRouteConfig());
int ReadEnginePort(int current_engine, const RouteConfig &config = TheRouteConfig());

// [音频设置] 音频存储路径; empty -> <settings>/Sound, written back (unless code page 936
// cannot hold the path, in which case it is used without being written).
std::string ReadAudioStorePath(const RouteConfig &config = TheRouteConfig());

// Prints "ResultShowChar <current_text> \n", reads [远程显示设置] ip地址 and writes "" back
// when it is empty. The value has no use beyond being printed.
std::string ReadResultShowAddress(std::string_view current_text = {},
                                  const RouteConfig &config = TheRouteConfig());

// [热词配置] 热词Id; empty -> a new id from libuuid, written back. Prints "guid: <id>\n" and
// makes the id the process-wide vocabulary id (VocabularyId). When the new id cannot be
// written back, says so, and that hot words then go to a new vocabulary at every start;
// the id is kept in memory, so later calls use it again (and write it back when they can).
std::string EnsureHotWordId(const RouteConfig &config = TheRouteConfig());

// The 32-character id text of 16 GUID bytes (RFC 4122 order): Data1, Data2, Data3 and
// Data4 in upper-case hexadecimal, except Data3 in lower case.
std::string FormatVocabularyId(const std::array<uint8_t, 16> &guid);

// The id the last EnsureHotWordId of this process settled on (empty before the first).
std::string VocabularyId();

// [串口设置] of the serial speaker-id reader, defaults "9600", "1", "11" and "26".
int ReadBaudRate(const RouteConfig &config = TheRouteConfig());
std::string ReadSerialPortIndex(const RouteConfig &config = TheRouteConfig());
int ReadFrameLength(const RouteConfig &config = TheRouteConfig());
std::string ReadIdBytePositions(const RouteConfig &config = TheRouteConfig());

// A microphone's section, named by the device name.
struct DeviceSettings {
  std::string channel_type;  // "1" mono, "2" stereo, anything else: not used
  std::string mono_role;
  std::string left_role;
  std::string right_role;
};

// The four keys as they are, or, while the file has no 声道类型 for the device, the
// defaults WriteDeviceDefaults could not write; nothing is written.
DeviceSettings ReadDeviceSettings(std::string_view device_name,
                                  const RouteConfig &config = TheRouteConfig());

// Writes the section's defaults in one write: 声道类型 "1" for device index 0 and "0" for
// the others, 单声道角色 "角色n", 左声道角色 "左声道角色n" and 右声道角色 "右声道角色n" with
// n = index + 1. Defaults that cannot be written are kept in memory for ReadDeviceSettings.
void WriteDeviceDefaults(std::string_view device_name, int device_index,
                         const RouteConfig &config = TheRouteConfig());

// The device's 麦克风最小音量; missing or empty -> "50" written back.
int ReadDeviceMinVolume(std::string_view device_name, const RouteConfig &config = TheRouteConfig());

// Creates the speaker-name file when it is missing (never changes an existing one).
void EnsureSpeakerNameFile(const RouteConfig &config = TheRouteConfig());

// The person name kept for a speaker id ([单麦多人设置] under "%04X"); empty when none.
std::string ReadSpeakerName(uint16_t speaker_id, const RouteConfig &config = TheRouteConfig());
