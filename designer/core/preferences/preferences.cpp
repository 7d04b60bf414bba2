#include "preferences/preferences.h"

#include <limits>
#include <variant>

#include "preferences/ftp_passwords.h"
#include "preferences/setting_text.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

using P = PreferenceSettings;
using Member = std::variant<std::string P::*, bool P::*, std::int16_t P::*, std::int32_t P::*>;

enum class Kind { Plain, Password, FtpList };

struct Stored {
    const char* name;
    const std::string& key;
    Member member;
    Kind kind = Kind::Plain;
};

const std::string& preferencesKey() { return keys::kDesignerPreferencesKey; }

// Every stored value, in the order a save writes them.
const std::vector<Stored>& storedValues() {
    static const std::vector<Stored> values = {
        {"Browser", preferencesKey(), &P::Browser},
        {"LaunchBrowserDuringScheduled", preferencesKey(), &P::LaunchBrowserDuringScheduled},
        {"DefaultDomain", preferencesKey(), &P::DefaultDomain},
        {"MailType", preferencesKey(), &P::MailType},
        {"EmailName", preferencesKey(), &P::EmailName},
        {"Password", preferencesKey(), &P::Password, Kind::Password},
        {"ServerName", preferencesKey(), &P::ServerName},
        {"EmailDomainName", preferencesKey(), &P::EmailDomainName},
        {"DatabaseFile", preferencesKey(), &P::DatabaseFile},
        {"ClientLogFile", preferencesKey(), &P::ClientLogFile, Kind::FtpList},
        {"LogSource", preferencesKey(), &P::LogSource},
        {"ODBCLogUserName", preferencesKey(), &P::ODBCLogUserName},
        {"ODBCLogPassword", preferencesKey(), &P::ODBCLogPassword, Kind::Password},
        {"ODBCLogDataSource", preferencesKey(), &P::ODBCLogDataSource},
        {"ODBCLogTable", preferencesKey(), &P::ODBCLogTable},
        {"LogLineFormat", preferencesKey(), &P::LogLineFormat},
        {"ReverseDNSLookup", preferencesKey(), &P::ReverseDNSLookup},
        {"UpdateEvenIfOld", preferencesKey(), &P::UpdateEvenIfOld},
        {"AssumedSessionLength", preferencesKey(), &P::AssumedSessionLength},
        {"UpdatePageTiming", preferencesKey(), &P::UpdatePageTiming},
        {"StoreApplicationArguments", preferencesKey(), &P::StoreApplicationArguments},
        {"ExcludeExtensions", preferencesKey(), &P::ExcludeExtensions},
        {"ExcludeIPs", preferencesKey(), &P::ExcludeIPs},
        {"UseCookiesForVisits", preferencesKey(), &P::UseCookiesForVisits},
        {"FirstTime", preferencesKey(), &P::FirstTime},
        {"ShowTipOfTheDay", preferencesKey(), &P::ShowTipOfTheDay},
        {"TipOfTheDay", preferencesKey(), &P::TipOfTheDay},
        {"WarnedAboutLaunch", preferencesKey(), &P::WarnedAboutLaunch},
        {"WarnedAboutNT351", preferencesKey(), &P::WarnedAboutNT351},
        {"DisableScheduledReports", preferencesKey(), &P::DisableScheduledReports},
        {"WarnedMultiDomain", preferencesKey(), &P::WarnedMultiDomain},
        {"ToldAboutImport", preferencesKey(), &P::ToldAboutImport},
        {"ToldAboutNewFeatures1-2.5", preferencesKey(), &P::ToldAboutNewFeatures},
        {keys::kRunModeValue.c_str(), keys::kEngineOptionsKey, &P::RunMode},
        {keys::kAutoStartServiceValue.c_str(), keys::kEngineOptionsKey, &P::AutoStartService},
        {"Proxy", preferencesKey(), &P::Proxy},
        {keys::kDatabaseTemplateValue.c_str(), keys::kEngineDatabaseKey, &P::DatabaseTemplate},
    };
    return values;
}

template <class Int>
void readNumber(const std::string& text, Int& field) {
    const auto n = wholeNumberFromText(text);
    if (n && *n >= std::numeric_limits<Int>::min() && *n <= std::numeric_limits<Int>::max())
        field = static_cast<Int>(*n);
}

}  // namespace

std::string settingSecretName(const std::string& key, const std::string& valueName) { return key + "\\" + valueName; }

std::string readSettingPassword(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets,
                                const std::string& key, const std::string& valueName) {
    if (auto secret = secrets.get(settingSecretName(key, valueName))) return *secret;
    const std::string old = RegReadString(settings, key, valueName);
    return old.empty() ? std::string() : HexDecodeText(old);
}

bool writeSetting(orvasta::SettingsStore& settings, const std::string& key, const std::string& name,
                  const std::string& text) {
    const bool changed = RegReadString(settings, key, name) != text;
    RegWriteString(settings, key, name, text);
    return changed;
}

bool writeSettingPassword(orvasta::SettingsStore& settings, orvasta::SecretStore& secrets, const std::string& key,
                          const std::string& valueName, const std::string& password) {
    const bool changed = readSettingPassword(settings, secrets, key, valueName) != password;
    const std::string name = settingSecretName(key, valueName);
    if (password.empty())
        secrets.remove(name);
    else
        secrets.put(name, password);
    if (!RegReadString(settings, key, valueName).empty()) RegWriteString(settings, key, valueName, "");
    return changed;
}

PreferenceSettings LoadPreferences(const orvasta::SettingsStore& settings, const orvasta::SecretStore& secrets) {
    PreferenceSettings p;
    for (const Stored& value : storedValues()) {
        if (value.kind == Kind::Password) {
            p.*std::get<std::string P::*>(value.member) = readSettingPassword(settings, secrets, value.key, value.name);
            continue;
        }
        // A missing or empty value, or one of the wrong type, leaves the default.
        const std::string text = RegReadString(settings, value.key, value.name);
        std::visit(
            [&](auto member) {
                using Field = std::remove_cvref_t<decltype(p.*member)>;
                if constexpr (std::is_same_v<Field, std::string>) {
                    p.*member = text;
                } else if constexpr (std::is_same_v<Field, bool>) {
                    if (const auto b = booleanFromText(text)) p.*member = *b;
                } else {
                    readNumber(text, p.*member);
                }
            },
            value.member);
        if (value.kind == Kind::FtpList) {
            if (auto secret = secrets.get(settingSecretName(value.key, value.name)))
                p.ClientLogFile = restoreFtpPasswords(p.ClientLogFile, *secret, FtpSetting::List);
        }
    }
    return p;
}

void SavePreferences(orvasta::SettingsStore& settings, orvasta::SecretStore& secrets,
                     const PreferenceSettings& preferences) {
    bool changed = false;
    for (const Stored& value : storedValues()) {
        std::visit(
            [&](auto member) {
                using Field = std::remove_cvref_t<decltype(preferences.*member)>;
                const Field& field = preferences.*member;
                if constexpr (std::is_same_v<Field, std::string>) {
                    if (value.kind == Kind::Password) {
                        changed |= writeSettingPassword(settings, secrets, value.key, value.name, field);
                    } else if (value.kind == Kind::FtpList) {
                        const SeparatedPasswords split = separateFtpPasswords(field, FtpSetting::List);
                        changed |= writeSetting(settings, value.key, value.name, split.text);
                        const std::string name = settingSecretName(value.key, value.name);
                        changed |= secrets.get(name).value_or("") != split.secrets;
                        if (split.secrets.empty())
                            secrets.remove(name);
                        else
                            secrets.put(name, split.secrets);
                    } else {
                        changed |= writeSetting(settings, value.key, value.name, field);
                    }
                } else if constexpr (std::is_same_v<Field, bool>) {
                    changed |= writeSetting(settings, value.key, value.name, booleanText(field));
                } else {
                    changed |= writeSetting(settings, value.key, value.name, std::to_string(field));
                }
            },
            value.member);
    }
    if (changed) raiseOptionsChanged(settings);
}

void SaveSchedulerSwitch(orvasta::SettingsStore& settings, bool disabled) {
    if (writeSetting(settings, preferencesKey(), "DisableScheduledReports", booleanText(disabled)))
        raiseOptionsChanged(settings);
}

void raiseOptionsChanged(orvasta::SettingsStore& settings) {
    RegWriteString(settings, keys::kDesignerGeneralKey, keys::kOptionsChangedValue, "True");
}

bool optionsChangedRaised(const orvasta::SettingsStore& settings) {
    return booleanFromText(RegReadString(settings, keys::kDesignerGeneralKey, keys::kOptionsChangedValue))
        .value_or(false);
}

void clearOptionsChanged(orvasta::SettingsStore& settings) {
    RegWriteString(settings, keys::kDesignerGeneralKey, keys::kOptionsChangedValue, "False");
}

}  // namespace sestral::designer
