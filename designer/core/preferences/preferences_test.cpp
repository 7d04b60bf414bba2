#include "preferences/preferences.h"

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

using test::MemorySecretStore;

class PreferencesTest : public ::testing::Test {
protected:
    std::string read(const std::string& key, const std::string& name) { return RegReadString(settings, key, name, "<missing>"); }
    void write(const std::string& key, const std::string& name, const std::string& text) {
        RegWriteString(settings, key, name, text);
    }
    sestral::test::TempDir dir;
    FileSettingsStore settings{dir.file("settings.conf")};
    MemorySecretStore secrets;
    const std::string& prefs = keys::kDesignerPreferencesKey;
};

TEST_F(PreferencesTest, AFreshSystemHasTheDefaults) {
    const PreferenceSettings p = LoadPreferences(settings, secrets);
    EXPECT_EQ(p, PreferenceSettings{});
    EXPECT_TRUE(p.DisableScheduledReports && p.ShowTipOfTheDay && p.UpdateEvenIfOld && p.StoreApplicationArguments &&
                p.UpdatePageTiming && p.LaunchBrowserDuringScheduled && p.FirstTime);
    EXPECT_FALSE(p.ReverseDNSLookup || p.UseCookiesForVisits || p.AutoStartService || p.WarnedMultiDomain);
    EXPECT_EQ(p.AssumedSessionLength, 15);
    EXPECT_EQ(p.MailType, 0);
    EXPECT_EQ(p.RunMode, 1);
    EXPECT_EQ(p.Performance, 2);
    EXPECT_EQ(p.LocalOrRemote, 1);
}

TEST_F(PreferencesTest, EveryValueRoundTripsUnderItsKeyAndTheSaveRaisesTheFlag) {
    PreferenceSettings p;
    p.Browser = "/usr/bin/firefox";
    p.LaunchBrowserDuringScheduled = false;
    p.DefaultDomain = "www.example.com";
    p.Proxy = "proxy:8080";
    p.MailType = 1;
    p.EmailName = "me";
    p.Password = "mail-secret";
    p.ServerName = "smtp.example.com";
    p.EmailDomainName = "example.com";
    p.DatabaseFile = "other.qxd";
    p.ClientLogFile = "a.log|ftp://logs.example.com/*.log joe ftp-secret";
    p.LogSource = 1;
    p.ODBCLogUserName = "odbc";
    p.ODBCLogPassword = "odbc-secret";
    p.ODBCLogDataSource = "dsn";
    p.ODBCLogTable = "weblog";
    p.LogLineFormat = R"(%h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i" %D)";
    p.UpdateEvenIfOld = false;
    p.ReverseDNSLookup = true;
    p.AssumedSessionLength = 40000;
    p.UpdatePageTiming = false;
    p.StoreApplicationArguments = false;
    p.ExcludeExtensions = "*.gif,*.jpg";
    p.ExcludeIPs = "10.*";
    p.UseCookiesForVisits = true;
    p.ShowTipOfTheDay = false;
    p.TipOfTheDay = 30;
    p.FirstTime = false;
    p.WarnedAboutLaunch = p.WarnedAboutNT351 = p.WarnedMultiDomain = p.ToldAboutImport = p.ToldAboutNewFeatures = true;
    p.DisableScheduledReports = false;
    p.DatabaseTemplate = "template.qxd";
    p.RunMode = 2;
    p.AutoStartService = true;
    SavePreferences(settings, secrets, p);
    EXPECT_EQ(LoadPreferences(settings, secrets), p);

    EXPECT_EQ(read(keys::kEngineOptionsKey, "RunMode"), "2");
    EXPECT_EQ(read(keys::kEngineOptionsKey, "AutoStartService"), "True");
    EXPECT_EQ(read(keys::kEngineDatabaseKey, "DatabaseTemplate"), "template.qxd");
    EXPECT_EQ(read(prefs, "ToldAboutNewFeatures1-2.5"), "True");
    EXPECT_EQ(read(prefs, "UpdateEvenIfOld"), "False");
    EXPECT_EQ(read(prefs, "ClientLogFile"), "a.log|ftp://logs.example.com/*.log joe");
    EXPECT_EQ(read(prefs, "LogLineFormat"), p.LogLineFormat);
    EXPECT_TRUE(optionsChangedRaised(settings));
    const std::string file = sestral::test::readFile(settings.path());
    for (const char* secret : {"mail-secret", "ftp-secret", "odbc-secret"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_EQ(secrets.values.size(), 3u);
}

TEST_F(PreferencesTest, ValuesAreReadByConversionAndFallBackToTheirDefaults) {
    struct Case {
        const char* name;
        const char* text;
        bool (*check)(const PreferenceSettings&);
    };
    const Case cases[] = {
        {"DisableScheduledReports", "0", [](const PreferenceSettings& p) { return !p.DisableScheduledReports; }},
        {"ReverseDNSLookup", "-1", [](const PreferenceSettings& p) { return p.ReverseDNSLookup; }},
        {"ShowTipOfTheDay", "maybe", [](const PreferenceSettings& p) { return p.ShowTipOfTheDay; }},
        {"AssumedSessionLength", "", [](const PreferenceSettings& p) { return p.AssumedSessionLength == 15; }},
        {"AssumedSessionLength", " 30 ", [](const PreferenceSettings& p) { return p.AssumedSessionLength == 30; }},
        {"TipOfTheDay", "40000", [](const PreferenceSettings& p) { return p.TipOfTheDay == 0; }},
        {"MailType", "one", [](const PreferenceSettings& p) { return p.MailType == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        write(prefs, c.name, c.text);
        EXPECT_TRUE(c.check(LoadPreferences(settings, secrets)));
        write(prefs, c.name, "");
    }
}

TEST_F(PreferencesTest, AnOldHexadecimalPasswordIsReadAndMovedToTheSecretStore) {
    write(prefs, "Password", HexEncodeText("old-secret"));
    PreferenceSettings p = LoadPreferences(settings, secrets);
    EXPECT_EQ(p.Password, "old-secret");
    SavePreferences(settings, secrets, p);
    EXPECT_EQ(read(prefs, "Password"), "");
    EXPECT_EQ(secrets.get(settingSecretName(prefs, "Password")), "old-secret");
    EXPECT_EQ(LoadPreferences(settings, secrets).Password, "old-secret");
}

TEST_F(PreferencesTest, TheChangeFlagIsRaisedOnlyByATrueValue) {
    for (const char* text : {"", "0", "False", "no"}) {
        write(keys::kDesignerGeneralKey, keys::kOptionsChangedValue, text);
        EXPECT_FALSE(optionsChangedRaised(settings)) << text;
    }
    for (const char* text : {"True", "-1", "true"}) {
        write(keys::kDesignerGeneralKey, keys::kOptionsChangedValue, text);
        EXPECT_TRUE(optionsChangedRaised(settings)) << text;
    }
    clearOptionsChanged(settings);
    EXPECT_EQ(read(keys::kDesignerGeneralKey, keys::kOptionsChangedValue), "False");
    raiseOptionsChanged(settings);
    EXPECT_TRUE(optionsChangedRaised(settings));
}

}  // namespace
}  // namespace sestral::designer
