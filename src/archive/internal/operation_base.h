#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

#include "archive/internal/operation_type.h"

namespace KX::Internal {

// One resumable unit of a transaction's work. The runner calls start() once, then
// advance() once per transaction step until it returns true; after a failure it calls
// recover(), and true means the operation may be dropped.
class OperationBase {
  public:
    OperationBase(std::fstream* stream, OperationType type, std::string name)
        : stream(stream), type(type), name(std::move(name)) {}
    virtual ~OperationBase() = default;
    OperationBase(const OperationBase&) = delete;
    OperationBase& operator=(const OperationBase&) = delete;

    // Bytes of this operation's work done so far, and in all.
    virtual std::uint32_t progress() const = 0;
    virtual std::uint32_t progressMax() const = 0;
    // Called after a failure: true when the failure is contained and the operation can be
    // dropped, false when it must be tried again.
    virtual bool recover() { return false; }
    // Whether it writes the new version (everything but extractions and the seek); the
    // runner keeps where such an operation began, so that a retry starts there again.
    virtual bool writesArchive() const { return true; }
    // Where an operation that goes on from the previous one's end began writing, once its
    // begin() has found out; -1 for the others, which place themselves.
    virtual std::int64_t writeStart() const { return -1; }

    // begin(), then started; a begin() that throws leaves the operation not started.
    void start();
    // One bounded unit of work; true when done. Throws InputError before start().
    bool advance();

    // The transaction's stream the operation works on; not owned.
    std::fstream* stream;
    OperationType type;
    std::string name;
    bool started = false;

  protected:
    virtual void begin() = 0;
    virtual bool step() = 0;
};

}  // namespace KX::Internal
