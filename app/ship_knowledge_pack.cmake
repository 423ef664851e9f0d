# Copies the knowledge pack's source folder (when there is one) into DESTINATION. FILES,
# the pack's file list, is not read: it only makes a changed list re-run this step.
if(IS_DIRECTORY "${SOURCE}")
  file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}")
endif()
