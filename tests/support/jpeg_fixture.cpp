#include "jpeg_fixture.h"
