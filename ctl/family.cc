#include "ctl/family.h"

const RadioFamily& radioFamily(Family family) {
  return family == Family::Pacific ? pacificFamily : spreadFamily;
}
