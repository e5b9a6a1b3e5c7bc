#pragma once
// The error codes a table leaves in its Erro property (and announces through
// OnErro). Table operations never raise to their caller.
#include <stdexcept>
#include <string>

namespace database {

inline constexpr int kErrOpen = 1;            // the table file could not be created or opened
inline constexpr int kErrWrite = 2;           // writing the record failed
inline constexpr int kErrRead = 3;            // reading the record failed
inline constexpr int kErrClose = 4;           // closing failed
inline constexpr int kErrDeleteInsert = 5;    // deletion and insertion
inline constexpr int kErrCopyQuery = 10;      // copying and the query engine
inline constexpr int kErrQueryFirst = 20;     // 20..28: the query engine
inline constexpr int kErrQueryLast = 28;
inline constexpr int kErrUnknownType = 30;    // a declaration names an unknown type
inline constexpr int kErrEmptyMemoryCopy = 31;  // emmemoria with an empty memory copy
inline constexpr int kErrDbf = 32;            // the dBase reader
inline constexpr int kErrDiskFull = 33;       // ChecaDiscoCheio: less than twice TamReg free

// Raised inside a table operation for a service this build of the engine does
// not offer yet (remote tables, form binding, field texts...). The operation's
// own handler turns it into its error code, like any other failure.
class TableFeatureUnavailable : public std::runtime_error {
public:
    explicit TableFeatureUnavailable(const std::string& what)
        : std::runtime_error(what + " not available") {}
};

// Raised inside an operation of a remote table when the user chose to end it
// after a failed request: the published operation stops there, leaves `code`
// in Erro without firing OnErro, and reports nothing else.
struct RemoteOperationEnded {
    int code;
};

}  // namespace database
