#pragma once
// The command browser of block programs is the one interface every form uses
// (controls::CommandBrowserSeam); this header only forwards to it.
#include "controls/command_browser_seam.h"
