// The designer's preferences: the settings that apply to every report and database
// operation (mail, log files and log database, what an update stores, the browser, the
// one-time notices, the scheduler and service switches).
//
// Stored as texts in the settings store: most under the designer's Preferences key,
// RunMode and AutoStartService under the engine's Options key and DatabaseTemplate under the
// engine's Database key (the engine's settings document those). A missing value, or one
// that does not convert to its type, gives the default. Passwords (Password,
// ODBCLogPassword, and the passwords of ftp:// entries in ClientLogFile) live in the secret
// store under the value's key and name; a password still found in the settings store in
// the old four-hex-digit form is read, and the next save moves it into the secret store.
//
// Saving raises OptionsChanged in the designer's General key, which the scheduler instance
// polls to reload, when a stored value changed: a save that writes what is stored already
// (the designer's close, a report run from the command line) leaves the scheduler instance
// alone. Setting the service's start type: schedule/service_start.h.
#pragma once

#include <cstdint>
#include <string>

#include "orvasta/host.h"

namespace sestral::designer {

struct PreferenceSettings {
    std::string Browser;
    bool LaunchBrowserDuringScheduled = true;
    std::string DefaultDomain;
    std::string Proxy;
    std::int16_t MailType = 0;  // 0 the system mail, 1 POP/SMTP
    std::string EmailName;
    std::string Password;
    std::string ServerName;
    std::string EmailDomainName;
    std::string DatabaseFile;
    std::string ClientLogFile;
    std::int16_t LogSource = 0;
    std::string ODBCLogUserName;
    std::string ODBCLogPassword;
    std::string ODBCLogDataSource;
    std::string ODBCLogTable;
    std::string LogLineFormat;  // the server's own format line of the log file's lines; empty: recognised
    bool UpdateEvenIfOld = true;
    bool ReverseDNSLookup = false;
    std::int32_t AssumedSessionLength = 15;
    bool UpdatePageTiming = true;
    bool StoreApplicationArguments = true;
    std::string ExcludeExtensions;
    std::string ExcludeIPs;
    bool UseCookiesForVisits = false;
    bool ShowTipOfTheDay = true;
    std::int16_t TipOfTheDay = 0;
    bool FirstTime = true;
    bool WarnedAboutLaunch = false;
    bool WarnedAboutNT351 = false;
    bool DisableScheduledReports = true;
    bool WarnedMultiDomain = false;
    bool ToldAboutImport = false;
    bool ToldAboutNewFeatures = false;  // stored as ToldAboutNewFeatures1-2.5
    std::string DatabaseTemplate;       // engine Database key
    std::int16_t RunMode = 1;           // engine Options key: 1 application, 2 also a service
    bool AutoStartService = false;      // engine Options key

    // Fixed: never stored, never changed.
    std::int16_t LocalOrRemote = 1;
    std::string StatsURL;
    std::int16_t DBSource = 0;
    std::string ODBCDBUserName;
    std::string ODBCDBPassword;
    std::string ODBCDBDatasource;
    bool UpdateAssumingOneDomain = false;
    bool ParseSources = false;
    bool ParseProperties = false;
    std::string PropertyEqualChars;
    std::string PropertySepChars;
    std::string PropertyValueChars;
    std::string DefaultDB;
    bool AdHocSecurityOverride = false;
    std::int16_t Performance = 2;

    friend bool operator==(const PreferenceSettings&, const PreferenceSettings&) = default;
};

PreferenceSettings LoadPreferences(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets);

// Writes every stored value, then raises OptionsChanged when one of them changed. Writes that
// fail are passed over.
void SavePreferences(orvasta::SettingsStore& settings, orvasta::SecretStore& secrets,
                     const PreferenceSettings& preferences);

// Writes DisableScheduledReports alone, raising OptionsChanged when it changed: a scheduler
// instance learns of the switch at its next poll, and no other value of this instance's
// copy overwrites what another instance saved meanwhile.
void SaveSchedulerSwitch(orvasta::SettingsStore& settings, bool disabled);

// The change flag between the interactive designer and its scheduler instance.
void raiseOptionsChanged(orvasta::SettingsStore& settings);
// True when the flag reads as a Boolean True ("0", "False" and empty are not raised).
bool optionsChangedRaised(const orvasta::SettingsStore& settings);
void clearOptionsChanged(orvasta::SettingsStore& settings);

// The name in the secret store of a password kept under that key and value name.
std::string settingSecretName(const std::string& key, const std::string& valueName);

// Writes the text; true when the store held another text before (a missing value reads as
// "").
bool writeSetting(orvasta::SettingsStore& settings, const std::string& key, const std::string& name,
                  const std::string& text);

// A password of the settings: the secret store's, else an old hexadecimal value still in the
// settings store; and the write that keeps it in the secret store only (an empty password
// removes it) and clears the settings value, true when the password read before differed.
std::string readSettingPassword(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets,
                                const std::string& key, const std::string& valueName);
bool writeSettingPassword(orvasta::SettingsStore& settings, orvasta::SecretStore& secrets, const std::string& key,
                          const std::string& valueName, const std::string& password);

}  // namespace sestral::designer
