# The front panel links the board's tag library and disc-image library
# (stand-ins under platform/tagloom and platform/sacda on this machine;
# the targets are defined after this file is read, which CMake allows).
target_link_libraries(frontpanel_core PUBLIC tagloom sacda)
