/*
 * Moves values into a run record by expanding the property table once per function; one column per
 * function decides, for each property, whether it gets the object's value, the table's Set value,
 * or nothing.
 */
#include "run/run_record.h"

namespace orvasta {

void CopyPropsToRun(const Properties& props, RunRecord& run) {
#define ORVASTA_COPY_copy(Name, Set) run.Name = props.Name;
// A forced property takes the table's Set value whatever the object holds.
#define ORVASTA_COPY_force(Name, Set) run.Name = Set;
#define ORVASTA_COPY_skip(Name, Set)
#define ORVASTA_COPY_none(Name, Set)
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) ORVASTA_COPY_##Run(Name, Set)
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
#undef ORVASTA_COPY_copy
#undef ORVASTA_COPY_force
#undef ORVASTA_COPY_skip
#undef ORVASTA_COPY_none
}

void CopyElementPropsToRun(const Properties& props, RunRecord& run) {
#define ORVASTA_ELEMENT_copy(Name, Set) run.Name = props.Name;
#define ORVASTA_ELEMENT_force(Name, Set) run.Name = Set;
#define ORVASTA_ELEMENT_no(Name, Set)
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) ORVASTA_ELEMENT_##Element(Name, Set)
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
#undef ORVASTA_ELEMENT_copy
#undef ORVASTA_ELEMENT_force
#undef ORVASTA_ELEMENT_no

    run.StatusText = props.ElementName;
}

void BeginElementBody(RunRecord& run) {
#define ORVASTA_RESET_reset(Name, Set) run.Name = Set;
#define ORVASTA_RESET_keep(Name, Set)
#define ORVASTA_PROPERTY(Name, Type, Default, Run, Element, Reset, Set) ORVASTA_RESET_##Reset(Name, Set)
#include "orvasta/properties.def"
#undef ORVASTA_PROPERTY
#undef ORVASTA_RESET_reset
#undef ORVASTA_RESET_keep

    // IsCrosstab is run state, not a table property, so the reset loop cannot reach it and it is
    // cleared here.
    run.IsCrosstab = false;
}

}  // namespace orvasta
