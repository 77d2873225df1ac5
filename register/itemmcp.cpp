/*
 * Computes the capability index from three input texts. CalculateMcp reads them all through
 * ReadMcpNumber before judging any value, so a bad text is reported even when the tolerance is
 * zero.
 */
#include "register/itemmcp.h"

#include "core/utils.h"

#include <QLocale>

#include <cmath>

namespace kelvora {

const QString McpNotANumberText = QStringLiteral("输入数据不合法，请检查！");
const QString McpFailedText = QStringLiteral("计算错误，请核对输入数据的合法性！");
const QString McpNotCalculatedText = QStringLiteral("计算不正确，请核对！");

bool ReadMcpNumber(const QString& text, double& value)
{
    bool ok = false;
    // The C locale makes the result independent of the system's settings; with group separators
    // rejected, 1,000 is no number.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    const double v = c.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

McpOutcome CalculateMcp(const QString& t, const QString& u1, const QString& u)
{
    McpOutcome out;
    double tv = 0, u1v = 0, uv = 0;
    if (!ReadMcpNumber(t, tv) || !ReadMcpNumber(u1, u1v) || !ReadMcpNumber(u, uv)) {
        out.kind = McpOutcome::NotANumber;
        out.message = McpNotANumberText;
        return out;
    }
    if (tv <= 0) {
        out.kind = McpOutcome::NoTolerance;
        return out;
    }
    // With T 0.6, u1 0.1 and u 0.1 the first formula gives 2 and the second replaces it with 3.
    // When neither uncertainty is positive, the index stays 0 and still counts as calculated.
    double mcp = 0;
    if (u1v > 0)
        mcp = tv / (3 * u1v);
    if (uv > 0)
        mcp = tv / (2 * uv);
    // A tiny uncertainty can overflow the quotient: no index to show.
    if (!std::isfinite(mcp)) {
        out.kind = McpOutcome::Failed;
        out.message = McpFailedText;
        return out;
    }
    out.kind = McpOutcome::Calculated;
    out.mcp = RoundFloat(6, mcp);
    return out;
}

QString McpText(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace kelvora
