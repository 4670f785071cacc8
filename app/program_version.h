// tamrock's own version, as its log reports it.
#pragma once

#define TAMROCK_VERSION "1.1.0"
