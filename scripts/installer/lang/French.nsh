; French: the terms of NSIS's French.nlf (Installer, dossier, désinstallation)
; and of Windows (le Bureau, raccourci, lecteur). An espace insécable (U+00A0)
; stands before « : », « ; » and « ? », so that none wraps onto a line alone.
LangString WelcomeText ${LANG_FRENCH} "${PRODUCT_LABEL} va être installé uniquement pour vous dans le dossier suivant :$\r$\n$InstallFolderLabel$\r$\n$\r$\nDes raccourcis vers ${PRODUCT_LABEL} seront aussi ajoutés sur le Bureau et dans le menu Démarrer.$\r$\n$\r$\nCliquez sur Installer pour continuer."
LangString StartProduct ${LANG_FRENCH} "&Lancer ${PRODUCT_LABEL}"
LangString NewerInstalled ${LANG_FRENCH} "Une version plus récente de ${PRODUCT} ($0) est déjà installée.$\r$\nPour installer la version ${VERSION}, désinstallez d'abord ${PRODUCT} $0."
LangString NotInstalled ${LANG_FRENCH} "${PRODUCT} n'a pas pu être installé."
LangString NotRemoved ${LANG_FRENCH} "${PRODUCT} n'a pas pu être désinstallé."
LangString FolderNotCreated ${LANG_FRENCH} "Impossible de créer le dossier $INSTDIR."
LangString FolderNotWritable ${LANG_FRENCH} "Impossible d'écrire dans le dossier $INSTDIR."
LangString FilesNotWritten ${LANG_FRENCH} "Impossible d'écrire les fichiers dans $INSTDIR. Le lecteur est-il plein ?"
LangString InUse ${LANG_FRENCH} "Impossible de remplacer ou de supprimer $0. Fermez ${PRODUCT} et réessayez."
LangString EntryNotWritten ${LANG_FRENCH} "Impossible d'écrire l'entrée de désinstallation de ${PRODUCT}."
LangString AlreadyRunning ${LANG_FRENCH} "Une autre installation ou désinstallation de ${PRODUCT} est en cours. Réessayez lorsqu'elle sera terminée."
LangString ShortcutNotWritten ${LANG_FRENCH} "Impossible d'écrire $0 ; ${PRODUCT} le réécrira à son prochain démarrage."
LangString NotDeleted ${LANG_FRENCH} "Impossible de supprimer $0."
LangString InstalledElsewhere ${LANG_FRENCH} "${PRODUCT} est maintenant installé dans $0 ; son entrée de désinstallation reste inchangée."
