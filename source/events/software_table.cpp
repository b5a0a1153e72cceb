/*
 * Defines the one-entry software table; its size follows the initialiser.
 */
#include "events/software_table.h"

const SoftwareEntry s_software_table[] = {
    {"vantorium", "万托星域", "Vantorium"},
};
const std::size_t s_software_table_size = sizeof(s_software_table) / sizeof(s_software_table[0]);
