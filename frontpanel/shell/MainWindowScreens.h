// The screens the main window's files (MainWindow*.cpp) reach directly: made
// once by MainWindow::initWidget, null before it and after the window is
// gone. GUI thread only.
#pragma once

class ZelkPlayForm;
class firstWin;

extern ZelkPlayForm* gPlayForm;
extern firstWin* gHomeScreen;
