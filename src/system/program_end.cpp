/*
 * Ends a run by throwing a ProgramEnd, and holds the termination flag that a signal handler may
 * set. A request is only recorded when it arrives; endIfTerminationRequested turns it into a throw
 * once no TerminationDeferred lives. The throw unwinds the stack, so destructors run on the way to
 * whoever catches it. The remaining functions turn the error number and the call site into the
 * words of the report.
 */
#include "system/program_end.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "system/standard_descriptors.h"

namespace veldor {

namespace {
volatile std::sig_atomic_t gTerminationRequested = 0;
// A count, so that deferrals may nest: with two alive, the end of the inner one leaves 1 and the
// request still waits.
int gTerminationDeferred = 0;  // how many TerminationDeferred live
}  // namespace

TerminationDeferred::TerminationDeferred() {
    ++gTerminationDeferred;
}

TerminationDeferred::~TerminationDeferred() {
    // A waiting request is not acted on here, since an exception leaving a destructor would
    // terminate the process; the next endIfTerminationRequested finds it.
    --gTerminationDeferred;
}

void requestTermination() {
    gTerminationRequested = 1;
}

bool terminationRequested() {
    return gTerminationRequested != 0;
}

void clearTerminationRequest() {
    gTerminationRequested = 0;
}

void endIfTerminationRequested() {
    // The flag stays set after the throw, so each later call throws again until
    // clearTerminationRequest.
    if (gTerminationRequested && gTerminationDeferred == 0) endProgram();
}

void endProgram() {
    throw ProgramEnd{ProgramEnd::Kind::Normal};
}

void fatalError(ErrorCode error, StepLocation where) {
    throw ProgramEnd{ProgramEnd::Kind::Fatal, error, stepAddress(where)};
}

void fileError(ErrorCode error, std::string_view file, std::string_view reason,
               StepLocation where) {
    // The views are copied into strings because unwinding may destroy the text they point to.
    throw ProgramEnd{ProgramEnd::Kind::Fatal, error, stepAddress(where), std::string(file),
                     std::string(reason)};
}

void breakProgram() {
    throw ProgramEnd{ProgramEnd::Kind::Break};
}

void complain(std::string_view message) {
    writeAll(STDERR_FILENO, std::string("veldor: ").append(message).append("\n"));
}

std::string_view errorMessage(ErrorCode error) {
    switch (error) {
        case ErrorCode::IllegalFunctionCall:
            return "Illegal function call";
        case ErrorCode::Overflow:
            return "Overflow";
        case ErrorCode::OutOfMemory:
            return "Out of memory";
        case ErrorCode::TypeMismatch:
            return "Type mismatch";
        case ErrorCode::OutOfStringSpace:
            return "Out of string space";
        case ErrorCode::BadFileNameOrNumber:
            return "Bad file name or number";
        case ErrorCode::FileNotFound:
            return "File not found";
        case ErrorCode::FileAlreadyOpen:
            return "File already open";
        case ErrorCode::DiskFull:
            return "Disk full";
        case ErrorCode::InputPastEndOfFile:
            return "Input past end of file";
        case ErrorCode::BadRecordNumber:
            return "Bad record number";
        case ErrorCode::BadFileName:
            return "Bad file name";
        case ErrorCode::PermissionDenied:
            return "Permission denied";
        case ErrorCode::DiskNotReady:
            return "Disk not ready";
        case ErrorCode::DiskMediaError:
            return "Disk-media error";
        case ErrorCode::PathFileAccessError:
            return "Path/File access error";
        case ErrorCode::PathNotFound:
            return "Path not found";
    }
    // Reached only by a number cast to ErrorCode that has no enumerator.
    return "Unprintable error";
}

// The compiler names a source file by the path it was given, which holds the directory of the
// clone: the address hashes the part from the last "src/" on, so that every build of the same
// code, wherever it was cloned or packaged, gives the same address for the same step.
static const char* sourceRelative(const char* file) {
    const char* from = file;
    for (const char* p = file; *p != '\0'; ++p) {
        // Testing p == file first keeps p[-1] inside the string. Later matches replace earlier
        // ones: "/src/a/src/b.cpp" gives "src/b.cpp".
        if ((p == file || p[-1] == '/') && p[0] == 's' && p[1] == 'r' && p[2] == 'c' && p[3] == '/') {
            from = p;
        }
    }
    return from;
}

std::uint32_t stepAddress(const StepLocation& where) {
    std::uint32_t hash = 2166136261u;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (const char* p = sourceRelative(where.file); *p != '\0'; ++p) {
        mix(static_cast<unsigned char>(*p));
    }
    for (unsigned line = where.line, i = 0; i < 4; ++i, line >>= 8) {
        mix(static_cast<unsigned char>(line & 0xFF));
    }
    return hash;
}

std::string addressText(std::uint32_t address) {
    // Nine characters and the terminating null: 0x000A00FF becomes "000A:00FF".
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(address >> 16),
                  static_cast<unsigned>(address & 0xFFFF));
    return text;
}

std::string errorReportLine(const ProgramEnd& end) {
    // The kind is not checked: only a Fatal end carries a meaningful error and address.
    std::string line(errorMessage(end.error));
    line += " in module VELDOR20 at address ";
    line += addressText(end.address);
    return line;
}

}  // namespace veldor
