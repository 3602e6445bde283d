; Turkish: the terms of NSIS's Turkish.nlf (Kur, Kaldır) and of Windows
; (klasör, kısayol, sürücü); "programı" carries the suffixes, so none is
; glued to the product's name.
LangString WelcomeText ${LANG_TURKISH} "Bu sihirbaz ${PRODUCT_LABEL} programını yalnızca sizin için şu klasöre kuracak:$\r$\n$InstallFolderLabel$\r$\n$\r$\nAyrıca masaüstüne ve Başlat menüsüne ${PRODUCT_LABEL} kısayolları ekleyecek.$\r$\n$\r$\nDevam etmek için Kur düğmesine basın."
LangString StartProduct ${LANG_TURKISH} "${PRODUCT_LABEL} programını &çalıştır"
LangString NewerInstalled ${LANG_TURKISH} "${PRODUCT} programının daha yeni bir sürümü ($0) zaten kurulu.$\r$\n${VERSION} sürümünü kurmak için önce ${PRODUCT} $0 sürümünü kaldırın."
LangString NotInstalled ${LANG_TURKISH} "${PRODUCT} programı kurulamadı."
LangString NotRemoved ${LANG_TURKISH} "${PRODUCT} programı kaldırılamadı."
LangString FolderNotCreated ${LANG_TURKISH} "$INSTDIR klasörü oluşturulamıyor."
LangString FolderNotWritable ${LANG_TURKISH} "$INSTDIR klasörüne yazılamıyor."
LangString FilesNotWritten ${LANG_TURKISH} "Dosyalar $INSTDIR klasörüne yazılamıyor. Sürücü dolu mu?"
LangString InUse ${LANG_TURKISH} "$0 dosyası değiştirilemiyor ya da silinemiyor. ${PRODUCT} programını kapatıp yeniden deneyin."
LangString EntryNotWritten ${LANG_TURKISH} "${PRODUCT} programının kaldırma kaydı yazılamıyor."
LangString AlreadyRunning ${LANG_TURKISH} "${PRODUCT} için başka bir kurulum ya da kaldırma işlemi sürüyor. Bu işlem bittiğinde yeniden deneyin."
LangString ShortcutNotWritten ${LANG_TURKISH} "$0 dosyası yazılamıyor; ${PRODUCT} programı bir sonraki açılışında bu dosyayı yeniden yazacak."
LangString NotDeleted ${LANG_TURKISH} "$0 dosyası silinemiyor."
LangString InstalledElsewhere ${LANG_TURKISH} "${PRODUCT} programı artık $0 klasöründe kurulu; kaldırma kaydı olduğu gibi bırakıldı."
