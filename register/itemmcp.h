#pragma once

#include <QString>

namespace kelvora {

// The measurement capability index of an instrument: MCP = T / 3u1 = T / 2u,
// T the allowed error of the measured quantity, u1 the instrument's accuracy
// and u the limit error of the measurement. The u formula takes precedence
// when u is given (greater than 0).
struct McpOutcome
{
    enum Kind
    {
        Calculated, // mcp holds the index rounded to six decimals
        NotANumber, // one of the inputs is not a number
        NoTolerance, // T is 0 or less: nothing is calculated
        Failed // the inputs give no finite index
    };
    Kind kind = NoTolerance;
    double mcp = 0;
    // The operator's message for NotANumber and Failed; empty otherwise.
    QString message;
};

// Reads the three input texts as numbers and calculates the index.
McpOutcome CalculateMcp(const QString& t, const QString& u1, const QString& u);

// Reads a box text as a number: surrounding blanks allowed, '.' as the
// decimal point; not finite or not a number gives false.
bool ReadMcpNumber(const QString& text, double& value);

// The text a value box shows: six decimals ("0.000000").
QString McpText(double value);

extern const QString McpNotANumberText;
extern const QString McpFailedText;
extern const QString McpNotCalculatedText;

} // namespace kelvora
