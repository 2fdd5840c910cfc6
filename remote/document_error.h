#pragma once

#include <stdexcept>

namespace cfyremote {

enum class DocumentProblem { damaged, too_large };

// Thrown by the document readers when the bytes are not a document of their format;
// the translator turns it into an error reply.
class DocumentError : public std::runtime_error {
public:
    DocumentError(DocumentProblem problem, const char* what) : std::runtime_error(what), m_problem(problem) {}
    [[nodiscard]] DocumentProblem problem() const { return m_problem; }

private:
    DocumentProblem m_problem = DocumentProblem::damaged;
};

}  // namespace cfyremote
