#include "register/itemmcp.h"

#include <gtest/gtest.h>

using namespace kelvora;

// The index from the three input texts: the u formula wins over the u1
// formula, T of 0 or less calculates nothing, and texts that are no number
// or give no finite index are refused with the operator's message.
TEST(ItemMcp, CalculatesFromTheInputTexts)
{
    struct Case
    {
        const char* t;
        const char* u1;
        const char* u;
        McpOutcome::Kind kind;
        double mcp;
        const char* message;
    };
    const Case cases[] = {
        {"10", "1", "0", McpOutcome::Calculated, 3.333333, ""},
        {"10", "1", "2", McpOutcome::Calculated, 2.5, ""},
        {"10", "0", "3", McpOutcome::Calculated, 1.666667, ""},
        {" 10.000000 ", "0.000000", "0.000000", McpOutcome::Calculated, 0, ""},
        {"2", "-1", "-1", McpOutcome::Calculated, 0, ""},
        {"1e-3", "3e-4", "0", McpOutcome::Calculated, 1.111111, ""},
        {"0", "1", "2", McpOutcome::NoTolerance, 0, ""},
        {"-5", "1", "2", McpOutcome::NoTolerance, 0, ""},
        {"abc", "1", "2", McpOutcome::NotANumber, 0, "输入数据不合法，请检查！"},
        {"10", "", "2", McpOutcome::NotANumber, 0, "输入数据不合法，请检查！"},
        {"10", "1", "2x", McpOutcome::NotANumber, 0, "输入数据不合法，请检查！"},
        {"1,000", "1", "0", McpOutcome::NotANumber, 0, "输入数据不合法，请检查！"},
        {"inf", "1", "0", McpOutcome::NotANumber, 0, "输入数据不合法，请检查！"},
        {"nan", "1", "0", McpOutcome::NotANumber, 0, "输入数据不合法，请检查！"},
        {"1e308", "1e-308", "0", McpOutcome::Failed, 0, "计算错误，请核对输入数据的合法性！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.t) + " / " + c.u1 + " / " + c.u);
        const McpOutcome out = CalculateMcp(c.t, c.u1, c.u);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_DOUBLE_EQ(out.mcp, c.mcp);
        EXPECT_EQ(out.message, QString::fromUtf8(c.message));
    }
}

TEST(ItemMcp, BoxTextHasSixDecimals)
{
    EXPECT_EQ(McpText(0), "0.000000");
    EXPECT_EQ(McpText(3.333333), "3.333333");
    EXPECT_EQ(McpText(2.5), "2.500000");
}
