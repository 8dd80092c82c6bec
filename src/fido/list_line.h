// The lines of a to-be-sent list: bytes in, upper-cased lines and their entries out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zelt {

struct ToBeSentLine {
  std::string text;   // the whole line, upper case, without its line end
  std::string entry;  // text up to its first blank
};

// Splits bytes into list lines across any number of pieces: CR LF, a lone CR and a lone LF
// each end a line, and a CR at the end of one piece may be followed by its LF in the next.
class ListLineSplitter {
 public:
  // keepCase: each line handed out as it stands (text and entry alike), for a list whose
  // lines are host paths.
  explicit ListLineSplitter(const std::function<bool(const ToBeSentLine&)>& visit,
                            bool keepCase = false)
      : visit_(visit), keepCase_(keepCase) {}

  // False once visit asked to stop.
  bool Feed(const char* data, size_t size);
  // Hands out the last line when the bytes ended without a line end.
  void Finish();

 private:
  bool Emit();

  const std::function<bool(const ToBeSentLine&)>& visit_;
  bool keepCase_ = false;
  std::string line_;
  bool afterCr_ = false;  // the last piece ended in a CR whose LF may open the next
};

// CR LF, a lone CR and a lone LF each end a line; a line is never cut or merged whatever its
// length, and every other byte (NUL too) stays in it. visit returns false to stop early.
void SplitToBeSentLines(const std::string& bytes,
                        const std::function<bool(const ToBeSentLine&)>& visit,
                        bool keepCase = false);

}  // namespace zelt
