// The one application object of tamrock, constructed during static initialisation.
#include "app/config_app.h"

CConfigApp theApp;
