#include "core/pinyin.h"
#include "core/textcodec.h"

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

struct Case
{
    QString text;
    int flags;
    int maxLength;
    QString expected;
};

void checkCases(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 flags %2 max %3")
                         .arg(c.text)
                         .arg(c.flags)
                         .arg(c.maxLength)
                         .toStdString());
        EXPECT_EQ(GetPinyinCode(c.text, c.flags, c.maxLength), c.expected);
    }
}

} // namespace

TEST(Pinyin, FlagsAndLength)
{
    checkCases({
        {"张三", 2, 255, "ZS"},
        {"张三", 3, 255, "ZHANGSAN"},
        {"张三", 0, 255, "ZS"},
        {"A-1 张", 2, 255, "A1Z"},
        {"A-1 张", 6, 255, "A-1 Z"},
        {"A-1 张", 7, 255, "A-1 ZHANG"},
        {"abc xyz", 2, 255, "ABCXYZ"},
        // A double-byte character without a syllable: the ideograph for
        // decagram has no Mandarin reading; the enumeration comma is a symbol.
        {"兙", 2, 255, "?"},
        {"兙", 0, 255, ""},
        {"张、三", 2, 255, "Z?S"},
        {"张、三", 4, 255, "ZS"},
        // Full-width ASCII: letters keep their case, others only when kept.
        {"ＡＢ", 2, 255, "AB"},
        {"ａｂ", 2, 255, "ab"},
        {"１２３", 2, 255, "123"},
        {"（Ａ－１）", 2, 255, "A1"},
        {"（Ａ－１）", 6, 255, "(A-1)"},
        {"游标卡尺（0-150mm）", 2, 255, "YBKC0150MM"},
        // Cut in characters of the result.
        {"张三", 3, 2, "ZH"},
        {"张三", 2, 1, "Z"},
        {"张三", 2, 0, ""},
        {"张三", 2, -1, ""},
        {"", 2, 255, ""},
        {"", 3, 255, ""},
        {"张三", -1, 255, ""},
    });
}

TEST(Pinyin, NumberedSymbolsAndGreekLetters)
{
    checkCases({
        // Row A2: small Roman numerals, numbers with a full stop, bracketed,
        // circled, bracketed ideographic numbers and Roman numerals.
        {"ⅰⅹ", 2, 255, "110"},
        {"⒈⒛", 2, 255, "120"},
        {"⑴⒇", 2, 255, "120"},
        {"①⑩", 2, 255, "110"},
        {"㈠㈩", 2, 255, "110"},
        {"ⅠⅫ", 2, 255, "112"},
        {"压力表②", 2, 255, "YLB2"},
        // Row A6: the initial of the Greek letter's name, upper-cased.
        {"ΑΒΓΔΘΦΧΨΩ", 2, 255, "ABGDTPCPO"},
        {"αβγδθφχψω", 2, 255, "ABGDTPCPO"},
        {"Ω表", 3, 255, "OBIAO"},
    });
}

TEST(Pinyin, CharactersOutsideGbk)
{
    // The same rule as a character without a syllable; the rest still counts.
    checkCases({
        {"张😀三", 2, 255, "Z?S"},
        {"张😀三", 0, 255, "ZS"},
        {"张😀三", 3, 255, "ZHANG?SAN"},
    });
    // The euro sign is a single GBK byte: kept only when others are kept.
    checkCases({
        {"5€", 2, 255, "5"},
        {"5€", 6, 255, "5€"},
    });
}

TEST(Pinyin, SurnamesAndInstrumentWords)
{
    struct Word
    {
        QString text;
        QString initials;
        QString full;
    };
    const Word words[] = {
        {"游标卡尺", "YBKC", "YOUBIAOKACHI"},
        {"千分尺", "QFC", "QIANFENCHI"},
        {"压力表", "YLB", "YALIBIAO"},
        {"温度计", "WDJ", "WENDUJI"},
        {"天平", "TP", "TIANPING"},
        {"万用表", "WYB", "WANYONGBIAO"},
        {"电子秤", "DZC", "DIANZICHENG"},
        {"百分表", "BFB", "BAIFENBIAO"},
        {"王", "W", "WANG"},
        {"李", "L", "LI"},
        {"张", "Z", "ZHANG"},
        {"刘", "L", "LIU"},
        {"陈", "C", "CHEN"},
        {"杨", "Y", "YANG"},
        {"黄", "H", "HUANG"},
        {"赵", "Z", "ZHAO"},
        {"吴", "W", "WU"},
        {"周", "Z", "ZHOU"},
        {"徐", "X", "XU"},
        {"孙", "S", "SUN"},
        {"马", "M", "MA"},
        {"朱", "Z", "ZHU"},
        {"胡", "H", "HU"},
        {"郭", "G", "GUO"},
        {"何", "H", "HE"},
        {"高", "G", "GAO"},
        {"林", "L", "LIN"},
        {"郑", "Z", "ZHENG"},
        {"吕", "L", "LV"},
        {"欧阳", "OY", "OUYANG"},
        {"女", "N", "NV"},
        {"略", "L", "LVE"},
        {"庄", "Z", "ZHUANG"},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.text.toStdString());
        EXPECT_EQ(GetPinyinCode(w.text, PinyinUnknownMark, 255), w.initials);
        EXPECT_EQ(GetPinyinCode(w.text, PinyinUnknownMark | PinyinFullSyllable, 255), w.full);
    }
}

// The first level of GB2312 (rows B0 to D7) is ordered by pinyin, so the
// initial of almost every character follows from the range it lies in; only
// characters with more than one reading may differ. A table shifted by even
// one position fails this.
TEST(Pinyin, FirstLevelCharactersFollowTheirPinyinOrder)
{
    struct Range
    {
        char initial;
        int firstCode;
    };
    const Range ranges[] = {
        {'A', 0xB0A1}, {'B', 0xB0C5}, {'C', 0xB2C1}, {'D', 0xB4EE}, {'E', 0xB6EA}, {'F', 0xB7A2},
        {'G', 0xB8C1}, {'H', 0xB9FE}, {'J', 0xBBF7}, {'K', 0xBFA6}, {'L', 0xC0AC}, {'M', 0xC2E8},
        {'N', 0xC4C3}, {'O', 0xC5B6}, {'P', 0xC5BE}, {'Q', 0xC6DA}, {'R', 0xC8BB}, {'S', 0xC8F6},
        {'T', 0xCBFA}, {'W', 0xCDDA}, {'X', 0xCEF4}, {'Y', 0xD1B9}, {'Z', 0xD4D1}, {0, 0xD7FA},
    };
    int total = 0;
    int differing = 0;
    for (int r = 0; ranges[r].initial; ++r) {
        for (int code = ranges[r].firstCode; code < ranges[r + 1].firstCode; ++code) {
            const int trail = code & 0xFF;
            if (trail < 0xA1 || trail > 0xFE)
                continue;
            const char pair[] = {char(code >> 8), char(trail)};
            const QByteArray gbk(pair, 2);
            const auto text = fromGbk(gbk);
            ASSERT_TRUE(text.has_value()) << std::hex << code;
            const QString initial = GetPinyinCode(*text, PinyinUnknownMark, 255);
            ASSERT_EQ(initial.size(), 1) << text->toStdString();
            ++total;
            if (initial[0] != QLatin1Char(ranges[r].initial))
                ++differing;
            if (code == ranges[r].firstCode) {
                EXPECT_EQ(initial, QString(QLatin1Char(ranges[r].initial))) << text->toStdString();
            }
        }
    }
    EXPECT_EQ(total, 3755);
    EXPECT_LT(differing, total / 100);
}
