// torvex_export_layout: writes the editor's window layout (TorvexLayout.h) for readers outside
// the C++ code, at build time.
//
//   torvex_export_layout <output folder>
//
// writes into the folder, which must exist:
//   layout.json  TorvexLayoutJson(), for the web page;
//   layout.sh    for shell scripts to source: layout_width and layout_height, layout_names (every
//                control's name in creation order) and one array ctl_<name>=(x y width height)
//                per control, in panel pixels.
#include "FileUtils.h"
#include "KString.h"
#include "TorvexLayout.h"

#include <iostream>
#include <string>

namespace
{

std::string shellForm()
{
    const std::vector<Vn::TorvexControlLayout> layout = Vn::TorvexPanelLayout();
    std::string out =
        "# The editor window's controls in panel pixels, made by torvex_export_layout from the\n"
        "# editor's layout. Generated at build time: do not edit.\n";
    out += "layout_width=" + std::to_string(Vn::TorvexPanelWidth) + "\n";
    out += "layout_height=" + std::to_string(Vn::TorvexPanelHeight) + "\n";
    out += "layout_names=(";
    for (size_t i = 0; i < layout.size(); ++i)
        out += (i == 0 ? "" : " ") + layout[i].name;
    out += ")\n";
    for (const Vn::TorvexControlLayout& c : layout)
        out += "ctl_" + c.name + "=(" + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
               std::to_string(c.width) + " " + std::to_string(c.height) + ")\n";
    return out;
}

bool write(const std::string& path, const std::string& text)
{
    Vn::KString error;
    if (Vn::WriteWholeFile(Vn::KString(path.c_str()), text.data(), static_cast<int>(text.size()), &error))
        return true;
    std::cerr << "torvex_export_layout: " << error.c_str() << "\n";
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: torvex_export_layout <output folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const bool written = write(folder + "/layout.json", Vn::TorvexLayoutJson() + "\n") &&
                         write(folder + "/layout.sh", shellForm());
    return written ? 0 : 1;
}
