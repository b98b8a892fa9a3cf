#pragma once

#include "KString.h"

namespace Vn
{

// Asks the user for a file with the desktop's file chooser (through the dialog seam,
// ModalDialogs.h) and returns the chosen file's full path, or "" when the user cancelled.
// patterns is a wildcard list such as "*.syx"; initialPath is where the chooser starts. save 0
// chooses a file to open; any other value a file to write, and the chooser asks before
// overwriting. The prompt and the type name are accepted but the chooser does not show them.
// Message thread only.
KString askUserForFileDialog(const KString& title, const KString& prompt, const KString& patterns,
                             const KString& typeName, const KString& initialPath, int save);

} // namespace Vn
