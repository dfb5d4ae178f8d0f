#include "runner/device_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(IsDeviceName, KnowsTheNamesWindowsKeepsForDevices)
{
    const std::vector<std::u16string> devices = {
        u"con.bat", u"CON.BAT", u"prn.bat", u"Aux.bat", u"nul.bat", u"com1.bat", u"COM9.bat",
        u"lpt1.bat", u"lpt9.x.bat", u"aux", u"nul .bat", u"conin$.bat", u"CONOUT$.bat",
        u"com\u00b9.bat", u"COM\u00b2.bat", u"lpt\u00b3.bat", u"LPT\u00b9",
    };
    for (const std::u16string& name : devices)
        EXPECT_TRUE(IsDeviceName(name)) << std::string(name.begin(), name.end());

    // Look-alikes beyond ASCII are files: no case rule makes a fullwidth
    // letter or digit, a Greek omicron, or a character whose low byte is an
    // ASCII letter (U+0143, U+014F) one of the device names.
    const std::vector<std::u16string> files = {
        u"console.bat", u"com.bat", u"com0.bat", u"com10.bat", u"lpt.bat", u"auxiliary.bat",
        u"xcon.bat", u" con.bat", u"my nul.bat", u"a.con.bat", u"patch.bat", u"", u".bat",
        u"\uff43on.bat", u"c\u03bfn.bat", u"com\uff11.bat", u"com\u0661.bat",
        u"\u0143ON.bat", u"C\u014fN.bat", u"\u65e5.bat", u"com\u2074.bat", u"lpt\u2070.bat",
        u"com\u00b9\u00b9.bat", u"con\u00b9.bat",
    };
    for (const std::u16string& name : files)
        EXPECT_FALSE(IsDeviceName(name)) << std::string(name.begin(), name.end());
}
