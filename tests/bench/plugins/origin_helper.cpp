// The helper library of origin_plugin.cpp: it sits beside the plug-in and is
// found through the plug-in's RUNPATH $ORIGIN only.
#include "plugin/export.hpp"

extern "C" MPPT_EXPORT double origin_helper_duty() { return 0.4; }
