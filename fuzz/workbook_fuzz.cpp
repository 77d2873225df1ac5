// libFuzzer target over the workbook reader: any bytes, as an .xlsx (read
// in memory) or an .xls (through a temporary copy), must end in a result,
// never a crash, a hang or unbounded memory. The corpus in fuzz/corpus holds
// workbooks made by LibreOffice and by hand; scripts/fuzz.sh builds and runs it.
// At the end the target prints how many inputs each reader received and how
// many of them it read (their sheet names at least), so a run whose inputs
// never get through a reader shows.
#include "register/workbook.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct ReaderCounts
{
    long long inputs = 0;
    long long read = 0;
};
ReaderCounts xlsxCounts, xlsCounts;

void printCounts()
{
    std::fprintf(stderr, "workbook_fuzz: xlsx reader: %lld inputs, %lld read; xls reader: %lld inputs, %lld read\n",
                 xlsxCounts.inputs, xlsxCounts.read, xlsCounts.inputs, xlsCounts.read);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The readers' warnings on damaged input would drown the fuzzer's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication app(*argc, *argv);
    std::atexit(printCounts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const kelvora::WorkbookResult names = kelvora::ReadWorkbookData(bytes, -1);
    const kelvora::WorkbookResult sheet = kelvora::ReadWorkbookData(bytes, 0);
    ReaderCounts* counts = bytes.startsWith("PK\x03\x04")                          ? &xlsxCounts
                           : bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")) ? &xlsCounts
                                                                                     : nullptr;
    if (counts) {
        ++counts->inputs;
        if (names.ok)
            ++counts->read;
    }
    // Touch what a wizard reads: every cell within the bounds.
    if (sheet.ok) {
        qsizetype total = 0;
        for (int r = 1; r <= sheet.sheet.rowCount && r <= 200; ++r)
            for (int c = 1; c <= sheet.sheet.columnCount && c <= 200; ++c)
                total += sheet.sheet.cell(r, c).size() + sheet.sheet.formulaWithoutValue(r, c);
        Q_UNUSED(total);
    }
    return 0;
}
