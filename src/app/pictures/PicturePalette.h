#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours of the background picture and the icon, in one place. The panel areas stay light
// (the editor's labels and selector texts are black); the header is dark graphite so the light
// grey buttons and the port selector stand out like the keys of a hardware unit.
namespace PicturePalette
{

inline const juce::Colour body{226, 229, 233};  // between the bands
inline const juce::Colour panel{243, 244, 246}; // behind every label and selector
inline const juce::Colour panelEdge{190, 196, 204};
inline const juce::Colour stripe{233, 236, 240}; // every second step row
inline const juce::Colour rule{208, 213, 220};   // hairlines inside the panel
inline const juce::Colour caption{92, 101, 114}; // section captions

inline const juce::Colour headerTop{64, 69, 78};
inline const juce::Colour headerBottom{36, 39, 45};
inline const juce::Colour headerEngraveDark{24, 26, 30};
inline const juce::Colour headerEngraveLight{82, 88, 98};
inline const juce::Colour headerCaption{150, 158, 170};
inline const juce::Colour brandSmall{206, 211, 218};
inline const juce::Colour brandLarge{250, 250, 250};
inline const juce::Colour accent{240, 150, 40}; // amber, as a status lamp
inline const juce::Colour accentDark{196, 112, 20};

inline const juce::Colour footer{218, 222, 227};
inline const juce::Colour footerEdge{194, 200, 208};

} // namespace PicturePalette
