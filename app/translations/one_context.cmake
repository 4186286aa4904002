# Copies the translation IN to OUT with every context named "morvane", the
# one context Tr() looks in.  cmake -DIN=... -DOUT=... -P one_context.cmake
file(READ "${IN}" text)
string(REGEX REPLACE "<name>[^<]*</name>" "<name>morvane</name>" text "${text}")
file(WRITE "${OUT}" "${text}")
