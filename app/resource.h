// Resource identifiers of tamrock.
#pragma once

#define IDS_APP_TITLE 57344 // "Tamrock": caption of every message box
#define IDS_DRIVER_MANAGER_FAILED 57345
#define IDS_DRIVER_FAILED 57346 // the driver's description follows its line feed
#define IDS_DRIVER_MANAGER_REMOVE_FAILED 57347
#define IDS_DRIVER_REMOVE_FAILED 57348 // the driver's description follows its line feed
#define IDS_DSN_FAILED 57349           // the data source's name follows its line feed
#define IDD_WAIT 100
#define IDI_WAIT 130
