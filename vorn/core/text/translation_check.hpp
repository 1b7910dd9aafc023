// Checks a translated text against the text it translates before the catalog uses it, so that
// formatting a translation cannot fail where the English text works.
#pragma once

#include <string_view>

namespace vorn {

// True when `translation` may replace `source`: when `source` is a valid format text, the
// translation must be one too and name only arguments that `source` names.
bool translation_fits(std::u16string_view source, std::u16string_view translation);

}  // namespace vorn
