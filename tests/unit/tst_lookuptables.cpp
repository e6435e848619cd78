// The account name, account icon and weather icon tables.

#include "sources/weather.h"
#include "testservice.h"

#include <QTest>

#include <tuple>

class TestLookupTables : public QObject
{
    Q_OBJECT
    ScratchDir *scratch = nullptr;
    TestService *t = nullptr;

private slots:
    void initTestCase()
    {
        scratch = new ScratchDir;
        t = new TestService;
        t->start();
    }
    void cleanupTestCase()
    {
        delete t;
        delete scratch;
    }

    void accountNameFromIcon_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("accountName");
        QTest::addColumn<QString>("expected");
        // Each row gives an icon path, the fallback account name and the expected name. A known
        // icon picks the name whatever the fallback is, and an unknown icon returns the fallback
        // unchanged.
        QTest::newRow("bbm") << "/apps/x/bbm_account.png" << "n" << "BBM";
        QTest::newRow("blaq") << "/apps/Blaq/acc_uncolored.png" << "n" << "Blaq";
        // "Blaq" in the path is matched with its case, so a lower-case directory falls back to the
        // given name.
        QTest::newRow("blaq in lower case is no blaq") << "/apps/blaq/acc_uncolored.png" << "n" << "n";
        QTest::newRow("calls") << "ic_calls.png" << "n" << "Calls";
        QTest::newRow("foursquare") << "/x/bb.png" << "n" << "Foursquare";
        QTest::newRow("envelope whatever the name") << "/x/envelope.png" << "Work mail" << "Email";
        QTest::newRow("face10") << "/face10/acc_uncolored.png" << "n" << "Face10";
        QTest::newRow("facebook") << "/x/facebook.png" << "n" << "Facebook";
        QTest::newRow("messenger") << "/fbmessenger/acc_uncolored.png" << "n" << "Messenger";
        QTest::newRow("just10") << "/just10/acc_uncolored.png" << "n" << "Just10";
        // When a path carries both "Blaq" and "just10", the expected name is Blaq.
        QTest::newRow("first path text wins") << "/Blaq/just10/acc_uncolored.png" << "n" << "Blaq";
        QTest::newRow("linkedin") << "/x/ic_linked_in.png" << "n" << "LinkedIn";
        QTest::newRow("notifications") << "/x/notifications.png" << "n" << "Notifications";
        QTest::newRow("pin") << "/x/ic_pin.png" << "n" << "PIN Messages";
        QTest::newRow("sms") << "/x/ic_textmessage.png" << "n" << "Text Messages";
        // "ic_twitter" wins over a "VK10" directory, while "VK10" in any case wins over
        // "voicemail_account".
        QTest::newRow("twitter before vk10") << "/VK10/ic_twitter.png" << "n" << "Twitter";
        QTest::newRow("vk10 before voicemail") << "/apps/vK10/voicemail_account.png" << "n" << "VK10";
        QTest::newRow("vk10 on uncolored icon") << "/apps/vk10/acc_uncolored.png" << "n" << "VK10";
        QTest::newRow("voicemail") << "/x/voicemail_account.png" << "n" << "Voicemail";
        QTest::newRow("whatsapp") << "/x/wa.png" << "n" << "WhatsApp";
        // File names are matched with their case: "Envelope.png" is not the mail icon.
        QTest::newRow("file names are case-sensitive") << "/x/Envelope.png" << "Work" << "Work";
        // With a trailing slash the file name part is empty, so "envelope" no longer counts, but
        // directory text such as "vk10" still does.
        QTest::newRow("icon ending in slash") << "/x/envelope.png/" << "Work" << "Work";
        QTest::newRow("icon ending in slash, vk10") << "/vk10/" << "Work" << "VK10";
        QTest::newRow("empty icon") << "" << "Work" << "Work";
        QTest::newRow("unknown icon") << "/x/other.png" << "Telegram" << "Telegram";
    }
    void accountNameFromIcon()
    {
        QFETCH(QString, icon);
        QFETCH(QString, accountName);
        QFETCH(QString, expected);
        // The lookup goes through the running service's own tables, not a copy.
        QCOMPARE(t->service->getAccountNameFromIcon(icon, accountName), expected);
    }

    // Exact names map to keys 20 to 30. Other names are searched for text pieces, which gives keys
    // 32 to 46. Anything else gets 25, the same key as "Notifications".
    void accountKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        // The exact names only match as whole strings with their case. "Messages texte" shares key
        // 27 with "Text Messages".
        const QList<QPair<QString, int>> exact = {
            {"BBM", 20}, {"Calls", 21}, {"Email", 22}, {"Facebook", 23}, {"LinkedIn", 24},
            {"Notifications", 25}, {"PIN Messages", 26}, {"Text Messages", 27}, {"Messages texte", 27},
            {"Twitter", 28}, {"Voicemail", 29}, {"WhatsApp", 30}};
        for (const auto &row : exact)
            QTest::newRow(qPrintable(row.first)) << row.first << row.second;
        // Neither a lower-case variant nor a name that merely contains an exact name matches, so
        // both fall to 25.
        QTest::newRow("exact names are case-sensitive") << "text messages" << 25;
        QTest::newRow("exact names are whole") << "My WhatsApp" << 25;
        // The text-piece rules ignore case, as "my BLAQ" and "xS10y" show.
        QTest::newRow("blaq, any case") << "my BLAQ" << 32;
        QTest::newRow("slack") << "Slack team" << 33;
        QTest::newRow("s10 in either case") << "xS10y" << 33;
        // A name holding both "Hg10" and "inst10" gets 38, so hg10 is tested before inst10.
        QTest::newRow("hg10 before inst10") << "Hg10 inst10" << 38;
        QTest::newRow("igrann") << "igrann" << 34;
        QTest::newRow("inst10") << "Inst10" << 34;
        QTest::newRow("quickpost") << "QuickPost" << 35;
        QTest::newRow("twittly") << "Twittly" << 36;
        QTest::newRow("wechat") << "wechat" << 37;
        QTest::newRow("google talk") << "Google Talk" << 39;
        QTest::newRow("foursquare") << "Foursquare" << 42;
        QTest::newRow("face10") << "Face10" << 43;
        QTest::newRow("just10") << "Just10" << 44;
        QTest::newRow("vk10") << "VK10" << 45;
        QTest::newRow("messenger") << "Messenger" << 46;
        QTest::newRow("unknown") << "Telegram" << 25;
        // An empty name is not an error and gets the default key 25.
        QTest::newRow("empty") << "" << 25;
    }
    void accountKey()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        QCOMPARE(t->service->getAccountKey(name), expected);
    }

    // Each row feeds a provider weather code and expects the icon number the service derives from
    // it.
    void weatherIconNumber_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("expected");
        // Every code of the three providers' vocabularies: 18 OpenWeatherMap
        // icon ids, 13 Dark Sky icon names, Yahoo's 0 to 47 and 3200.
        const QList<QPair<QStringList, int>> table = {
            {{"01d"}, 0}, {{"01n"}, 1}, {{"02d"}, 9}, {{"02n"}, 10}, {{"03d", "03n", "04d", "04n"}, 3},
            {{"09d", "09n"}, 12}, {{"10d", "10n"}, 5}, {{"11d", "11n"}, 18}, {{"13d", "13n"}, 16}, {{"50d", "50n"}, 6},
            {{"clear-day"}, 0}, {{"clear-night"}, 1}, {{"rain"}, 12}, {{"snow"}, 16}, {{"sleet"}, 15}, {{"wind"}, 19},
            {{"fog"}, 6}, {{"cloudy"}, 3}, {{"partly-cloudy-day"}, 9}, {{"partly-cloudy-night"}, 10}, {{"hail"}, 15},
            {{"thunderstorm", "tornado"}, 18},
            {{"0", "1", "2", "3", "4"}, 18}, {{"5"}, 14}, {{"6"}, 13}, {{"7"}, 17}, {{"8", "9"}, 5}, {{"10"}, 14},
            {{"11", "12"}, 12}, {{"13", "14", "15", "16"}, 16}, {{"17", "18"}, 15}, {{"19"}, 19}, {{"20", "21", "22"}, 6},
            {{"23", "24"}, 19}, {{"25"}, 4}, {{"26"}, 3}, {{"27"}, 10}, {{"28"}, 9}, {{"29"}, 10}, {{"30"}, 9},
            {{"31"}, 1}, {{"32"}, 0}, {{"33"}, 1}, {{"34"}, 0}, {{"35"}, 12}, {{"36"}, 7}, {{"37", "38", "39"}, 18},
            {{"40"}, 12}, {{"41", "42", "43"}, 16}, {{"44"}, 9}, {{"45"}, 18}, {{"46"}, 16}, {{"47"}, 18}, {{"3200"}, 8}};
        // Counts the rows built from the table, so that a code dropped or merged while editing it
        // breaks the test: 18 + 13 + 49 = 80.
        int codes = 0;
        for (const auto &[names, number] : table) {
            for (const QString &name : names) {
                QTest::newRow(qPrintable(name)) << name << number;
                ++codes;
            }
        }
        QCOMPARE(codes, 80);
        // Open-Meteo: every WMO code its API documents, by day and by night.
        const QList<std::tuple<QList<int>, int, int>> wmo = {
            {{0, 1}, 0, 1}, {{2}, 9, 10}, {{3}, 3, 3}, {{45, 48}, 6, 6}, {{51, 53, 55}, 5, 5}, {{56, 57}, 14, 14},
            {{61, 63, 65}, 5, 5}, {{66, 67}, 14, 14}, {{71, 73, 75, 77}, 16, 16}, {{80, 81, 82}, 12, 12},
            {{85, 86}, 16, 16}, {{95, 96, 99}, 18, 18}};
        // Each WMO code yields two rows, "wmo:<code>:d" and "wmo:<code>:n". Only codes 0, 1 and 2
        // differ between day and night.
        for (const auto &[wmoCodes, day, night] : wmo) {
            for (const int code : wmoCodes) {
                QTest::addRow("wmo:%d:d", code) << QStringLiteral("wmo:%1:d").arg(code) << day;
                QTest::addRow("wmo:%d:n", code) << QStringLiteral("wmo:%1:n").arg(code) << night;
            }
        }
        // Every unmatched input gives 0, the same number as clear day. This covers an undocumented
        // WMO code, a missing day flag, a bare "48" (which is WMO only with its prefix), a code in
        // capitals and a code with a leading blank.
        QTest::newRow("wmo code not documented") << "wmo:4:d" << 0;
        QTest::newRow("wmo without day flag") << "wmo:61" << 0;
        QTest::newRow("code not in the table") << "48" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("capitals") << "CLEAR-NIGHT" << 0;
        QTest::newRow("surrounding blank") << " 26" << 0;
    }
    void weatherIconNumber()
    {
        QFETCH(QString, code);
        QFETCH(int, expected);
        // The code is set on the probe's weather source, and the service then reads the icon that
        // is currently set. Rows therefore run one after another on the same shared service.
        t->probe().weather()->setIcon(code);
        QCOMPARE(t->service->getWeatherIconNumber(), expected);
    }
};

QTEST_GUILESS_MAIN(TestLookupTables)
#include "tst_lookuptables.moc"
