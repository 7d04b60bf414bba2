// The keys of the settings store that the engine and the designer read and write, and the
// value names more than one of them uses. Values are texts (settings_store.h).
//
// The engine's key (Software\Brellick\SestralEngine):
//   Options\Performance       priority during a report: "1" idle (also when missing or not
//                             a whole number), "2" normal, anything else leaves it alone
//   Options\RunMode, Options\AutoStartService   the designer's scheduler preferences
//   Options\DiagnosticsLog    file the engine's diagnostics are appended to; none when empty
//   Database\DBSource         "0" (a log database file), written on creating one
//   Database\DatabaseFile     the DatabaseFile of the run that created a log database
//   Database\DatabaseTemplate the designer's template for new log databases
//   General\DefaultServer     web-server software whose logs are found when none is named
//   General\ServerConfigRoot  the folder the installed web servers' configuration is read
//                             under when their logs are looked for (server_logs/): "/" when
//                             missing or empty, another folder holding a copy of a machine's
//                             files (a container's, a test's)
//   General\DNSServers        name servers of the batch pass of reverse look-ups: a comma
//                             list of "address" or "address:port" ("[v6 address]:port");
//                             empty: the system's name servers
//   General\DNSTestHost1, General\DNSTestHost2
//                             two public host names; when neither has an address, the
//                             batch pass takes the name service for unreachable
//   General\Sendmail          the system's mail program that sends a report's e-mail when its
//                             EmailType is not SMTP; run as "<program> -t -i" with the
//                             message on its standard input; a full path, "/usr/sbin/sendmail"
//                             when missing or empty
//   Engines\Jet\MaxBufferSize page-cache size chosen by the log-database open
//
// The designer's key (Software\Brellick\ followed by the program title):
//   Preferences\...           the user's preferences
//   ReportSchedule\...        the event table
//   General\OptionsChanged    "True" when the interactive designer saved settings that the
//                             scheduler instance has yet to reload
#pragma once

#include <string>

namespace sestral::keys {

inline const std::string kEngineKey = "Software\\Brellick\\SestralEngine";
inline const std::string kEngineOptionsKey = kEngineKey + "\\Options";
inline const std::string kEngineDatabaseKey = kEngineKey + "\\Database";
inline const std::string kEngineGeneralKey = kEngineKey + "\\General";
inline const std::string kEngineJetKey = kEngineKey + "\\Engines\\Jet";

inline const std::string kPerformanceValue = "Performance";
inline const std::string kDiagnosticsLogValue = "DiagnosticsLog";
inline const std::string kDnsServersValue = "DNSServers";
inline const std::string kDnsTestHost1Value = "DNSTestHost1";
inline const std::string kDnsTestHost2Value = "DNSTestHost2";
inline const std::string kDefaultDnsTestHost1 = "www.iana.org";
inline const std::string kDefaultDnsTestHost2 = "www.example.com";
inline const std::string kDefaultServerValue = "DefaultServer";
inline const std::string kServerConfigRootValue = "ServerConfigRoot";
inline const std::string kSendmailValue = "Sendmail";
inline const std::string kMaxBufferSizeValue = "MaxBufferSize";
inline const std::string kDBSourceValue = "DBSource";
inline const std::string kDatabaseFileValue = "DatabaseFile";
inline const std::string kDatabaseTemplateValue = "DatabaseTemplate";
inline const std::string kRunModeValue = "RunMode";
inline const std::string kAutoStartServiceValue = "AutoStartService";

inline const std::string kProgramTitle = "Brellick Sestral";
inline const std::string kDesignerKey = "Software\\Brellick\\" + kProgramTitle;
inline const std::string kDesignerPreferencesKey = kDesignerKey + "\\Preferences";
inline const std::string kDesignerScheduleKey = kDesignerKey + "\\ReportSchedule";
inline const std::string kDesignerGeneralKey = kDesignerKey + "\\General";
inline const std::string kOptionsChangedValue = "OptionsChanged";

}  // namespace sestral::keys
