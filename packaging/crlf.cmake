# Copies a text file with Windows line ends (CR LF), for the release zip:
# Notepad before Windows 10 shows a file with bare line feeds as one line.
# Usage: cmake -DIN=source -DOUT=copy -P crlf.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
