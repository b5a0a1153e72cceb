#include "platform/console.h"

void useParentConsole() {}
