<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="fr">
  <context>
    <name>Dialogs</name>
    <message>
      <source>Annuler</source>
      <translation>Cancel</translation>
    </message>
    <message>
      <source>Enregistrer</source>
      <translation>Save</translation>
    </message>
    <message>
      <source>Les modifications seront perdues si vous ne les enregistrez pas.</source>
      <translation>Your changes will be lost if you do not save them.</translation>
    </message>
    <message>
      <source>Ne pas enregistrer</source>
      <translation>Don't Save</translation>
    </message>
  </context>
  <context>
    <name>ErrorWords</name>
    <message>
      <source>Aucune des %1 images n'a pu être lue : la mosaïque n'a pas été faite.</source>
      <translation>None of the %1 pictures could be read: the mosaic was not made.</translation>
    </message>
    <message>
      <source>Aucune image à assembler : la liste des images est vide.</source>
      <translation>No pictures to make the mosaic of: the list of pictures is empty.</translation>
    </message>
    <message>
      <source>L'image « %1 » est trop grande (%2 x %3 pixels).</source>
      <translation>The picture “%1” is too large (%2 x %3 pixels).</translation>
    </message>
    <message>
      <source>Le disque est plein : le fichier « %1 » n'a pas été enregistré.</source>
      <translation>The disk is full: the file “%1” was not saved.</translation>
    </message>
    <message>
      <source>Le dossier « %1 » est introuvable.</source>
      <translation>The folder “%1” cannot be found.</translation>
    </message>
    <message>
      <source>Le dossier « %1 » ne contient aucune image.</source>
      <translation>The folder “%1” holds no pictures.</translation>
    </message>
    <message>
      <source>Le fichier « %1 » est endommagé.</source>
      <translation>The file “%1” is damaged.</translation>
    </message>
    <message>
      <source>Le fichier « %1 » est incomplet : l'image s'arrête avant sa fin.</source>
      <translation>The file “%1” is incomplete: the picture stops before its end.</translation>
    </message>
    <message>
      <source>Le fichier « %1 » est introuvable.</source>
      <translation>The file “%1” cannot be found.</translation>
    </message>
    <message>
      <source>Le fichier « %1 » ne peut pas être enregistré.</source>
      <translation>The file “%1” cannot be saved.</translation>
    </message>
    <message>
      <source>Le fichier « %1 » ne peut pas être lu.</source>
      <translation>The file “%1” cannot be read.</translation>
    </message>
    <message>
      <source>Le format du fichier « %1 » n'est pas pris en charge.</source>
      <translation>The format of the file “%1” is not supported.</translation>
    </message>
    <message>
      <source>Le module « %1 » du programme est absent ou ne peut pas être chargé : réinstallez le programme.</source>
      <translation>The program's module “%1” is missing or cannot be loaded: reinstall the program.</translation>
    </message>
    <message>
      <source>Le site %1 a envoyé une réponse inattendue.</source>
      <translation>The site %1 sent an unexpected reply.</translation>
    </message>
    <message>
      <source>Le site %1 a refusé la demande (%2).</source>
      <translation>The site %1 refused the request (%2).</translation>
    </message>
    <message>
      <source>Le site %1 refuse pour l'instant les demandes ; réessayez dans %2 secondes.</source>
      <translation>The site %1 refuses requests for now; try again in %2 seconds.</translation>
    </message>
    <message>
      <source>Mémoire insuffisante pour traiter « %1 ».</source>
      <translation>Not enough memory to process “%1”.</translation>
    </message>
    <message>
      <source>Mémoire insuffisante.</source>
      <translation>Not enough memory.</translation>
    </message>
    <message>
      <source>Pas de connexion au réseau : %1 ne répond pas.</source>
      <translation>No network connection: %1 does not answer.</translation>
    </message>
    <message>
      <source>Vous n'avez pas le droit d'ouvrir le dossier « %1 ».</source>
      <translation>You are not allowed to open the folder “%1”.</translation>
    </message>
    <message>
      <source>« %1 » n'est pas un fichier d'image.</source>
      <translation>“%1” is not a picture file.</translation>
    </message>
  </context>
  <context>
    <name>Figures</name>
    <message>
      <source>,</source>
      <comment>decimal mark</comment>
      <translation>.</translation>
    </message>
    <message>
      <source> </source>
      <comment>digit group separator</comment>
      <translation>,</translation>
    </message>
  </context>
  <context>
    <name>FileDialogs</name>
    <message>
      <source>Deep Zoom, page zoomable (*.dzi)</source>
      <translation>Deep Zoom, zoomable page (*.dzi)</translation>
    </message>
    <message>
      <source>Enregistrer le poster</source>
      <translation>Save the poster</translation>
    </message>
    <message>
      <source>JPEG (*.jpg *.jpeg)</source>
      <translation>JPEG (*.jpg *.jpeg)</translation>
    </message>
    <message>
      <source>Options JPEG</source>
      <translation>JPEG options</translation>
    </message>
    <message>
      <source>Options...</source>
      <translation>Options...</translation>
    </message>
    <message>
      <source>PNG (*.png)</source>
      <translation>PNG (*.png)</translation>
    </message>
    <message>
      <source>Qualité</source>
      <translation>Quality</translation>
    </message>
    <message>
      <source>TIFF pyramidal sans perte, Deflate (*.tif *.tiff)</source>
      <translation>Pyramidal TIFF without loss, Deflate (*.tif *.tiff)</translation>
    </message>
    <message>
      <source>TIFF pyramidal, tuiles JPEG (*.tif *.tiff)</source>
      <translation>Pyramidal TIFF, JPEG tiles (*.tif *.tiff)</translation>
    </message>
    <message>
      <source>Tous les fichiers (*)</source>
      <translation>All files (*)</translation>
    </message>
    <message>
      <source>Tous les formats pris en charge (%1)</source>
      <translation>All supported formats (%1)</translation>
    </message>
  </context>
  <context>
    <name>WindowProgressHost</name>
    <message>
      <source>Analyse des images en cours</source>
      <translation>Analysing the pictures</translation>
    </message>
    <message>
      <source>Création de la mosaïque en cours</source>
      <translation>Making the mosaic</translation>
    </message>
    <message>
      <source>Création du poster en cours</source>
      <translation>Making the poster</translation>
    </message>
    <message>
      <source>Lecture du dossier : %1 fichiers…</source>
      <translation>Reading the folder: %1 files…</translation>
    </message>
    <message>
      <source>Lecture du dossier…</source>
      <translation>Reading the folder…</translation>
    </message>
    <message>
      <source>Recherche en cours</source>
      <translation>Searching</translation>
    </message>
    <message>
      <source>reste %1 h %2 min</source>
      <translation>%1 h %2 min left</translation>
    </message>
    <message>
      <source>reste %1 min %2 s</source>
      <translation>%1 min %2 s left</translation>
    </message>
    <message>
      <source>reste %1 s</source>
      <translation>%1 s left</translation>
    </message>
  </context>
  <context>
    <name>tesserine::AboutWindow</name>
    <message>
      <source>A propos de</source>
      <translation>About</translation>
    </message>
    <message>
      <source>Des mosaïques de photos faites de vos photos</source>
      <translation>Photo mosaics made of your photos</translation>
    </message>
    <message>
      <source>Version %1 fr</source>
      <translation>Version %1 en</translation>
    </message>
  </context>
  <context>
    <name>tesserine::FilterWindow</name>
    <message>
      <source>Ajustement automatique du gain</source>
      <translation>Automatic gain</translation>
    </message>
    <message>
      <source>Ajustement de la netteté</source>
      <translation>Sharpen</translation>
    </message>
    <message>
      <source>Ajustement des couleurs</source>
      <translation>Enhance colours</translation>
    </message>
    <message>
      <source>Appliquer</source>
      <translation>Apply</translation>
    </message>
    <message>
      <source>Balance automatique des blancs</source>
      <translation>Automatic white balance</translation>
    </message>
    <message>
      <source>Choisissez le filtre</source>
      <translation>Choose the filter</translation>
    </message>
    <message>
      <source>Correction automatique du gamma</source>
      <translation>Automatic gamma correction</translation>
    </message>
    <message>
      <source>Désentrelacement (Artefact Jpeg)</source>
      <translation>De-interlace (JPEG artefacts)</translation>
    </message>
    <message>
      <source>Filtres graphiques</source>
      <translation>Picture filters</translation>
    </message>
  </context>
  <context>
    <name>tesserine::FolderSourceWindow</name>
    <message>
      <source>Choisir ces images</source>
      <translation>Choose these pictures</translation>
    </message>
    <message>
      <source>Choix du dossier des mosaïques</source>
      <translation>Choose the mosaic's folder</translation>
    </message>
    <message>
      <source>Erreur lors de la lecture des images</source>
      <translation>Error while reading the pictures</translation>
    </message>
    <message>
      <source>Inclure les sous-dossiers</source>
      <translation>Include subfolders</translation>
    </message>
    <message>
      <source>Le dossier « %1 » n'existe plus.</source>
      <translation>The folder “%1” no longer exists.</translation>
    </message>
    <message>
      <source>Le dossier « %1 » ne contient aucune image lisible (fichiers %2…).</source>
      <translation>The folder “%1” holds no picture that can be read (%2… files).</translation>
    </message>
    <message>
      <source>Le seul fichier d'image du dossier est illisible ou endommagé : il a été ignoré et la mosaïque n'a pas été faite.</source>
      <translation>The folder's only picture file is unreadable or damaged: it was skipped and the mosaic was not made.</translation>
    </message>
    <message>
      <source>Les %1 fichiers d'image du dossier sont illisibles ou endommagés : tous ont été ignorés et la mosaïque n'a pas été faite.</source>
      <translation>The folder's %1 picture files are unreadable or damaged: all were skipped and the mosaic was not made.</translation>
    </message>
    <message>
      <source>Ses sous-dossiers ne sont lus que si « %1 » est coché.</source>
      <translation>Its subfolders are read only when “%1” is ticked.</translation>
    </message>
    <message>
      <source>Vous n'avez pas le droit de lire le dossier « %1 ».</source>
      <translation>You are not allowed to read the folder “%1”.</translation>
    </message>
  </context>
  <context>
    <name>tesserine::HelpWindow</name>
    <message>
      <source>Aucun navigateur web n'a pu être ouvert pour afficher cette adresse.</source>
      <translation>No web browser could be opened to show this address.</translation>
    </message>
  </context>
  <context>
    <name>tesserine::MainWindow</name>
    <message>
      <source>&amp;Aide</source>
      <translation>&amp;Help</translation>
    </message>
    <message>
      <source>&amp;Fichier</source>
      <translation>&amp;File</translation>
    </message>
    <message>
      <source>&amp;Image</source>
      <translation>&amp;Image</translation>
    </message>
    <message>
      <source>A propos de TESSERINE</source>
      <translation>About TESSERINE</translation>
    </message>
    <message>
      <source>A&amp;ffichage</source>
      <translation>&amp;View</translation>
    </message>
    <message>
      <source>Affichez l'image à 100 %, un pixel de l'image par pixel de l'écran</source>
      <translation>Show the picture at 100 %, one picture pixel per screen pixel</translation>
    </message>
    <message>
      <source>Aide en ligne</source>
      <translation>Online help</translation>
    </message>
    <message>
      <source>Ajuster la taille de l'image</source>
      <translation>Fit the picture to the window</translation>
    </message>
    <message>
      <source>Annuler</source>
      <translation>Undo</translation>
    </message>
    <message>
      <source>Annuler la dernière action</source>
      <translation>Undo the last action</translation>
    </message>
    <message>
      <source>Annulez la dernière opération</source>
      <translation>Undo the last operation</translation>
    </message>
    <message>
      <source>Appliquer un filtre</source>
      <translation>Apply a filter</translation>
    </message>
    <message>
      <source>Appliquer un filtre…</source>
      <translation>Apply a Filter…</translation>
    </message>
    <message>
      <source>Appliquez un filtre à votre image</source>
      <translation>Apply a filter to your picture</translation>
    </message>
    <message>
      <source>Arrêter</source>
      <translation>Stop</translation>
    </message>
    <message>
      <source>Arrêtez le travail en cours</source>
      <translation>Stop the work in progress</translation>
    </message>
    <message>
      <source>Charger une image</source>
      <translation>Open a picture</translation>
    </message>
    <message>
      <source>Chargez votre image</source>
      <translation>Open your picture</translation>
    </message>
    <message>
      <source>Créer la mosaïque</source>
      <translation>Make the mosaic</translation>
    </message>
    <message>
      <source>Créer la mosaïque…</source>
      <translation>Make the Mosaic…</translation>
    </message>
    <message>
      <source>Créez votre mosaïque d'images</source>
      <translation>Make your photo mosaic</translation>
    </message>
    <message>
      <source>Dézoomer</source>
      <translation>Zoom out</translation>
    </message>
    <message>
      <source>Effacer la liste</source>
      <translation>Clear the List</translation>
    </message>
    <message>
      <source>Enregistrer</source>
      <translation>Save</translation>
    </message>
    <message>
      <source>Enregistrer les modifications de l'image ?</source>
      <translation>Save the changes to the picture?</translation>
    </message>
    <message>
      <source>Enregistrer les modifications de l'image « %1 » ?</source>
      <translation>Save the changes to the picture “%1”?</translation>
    </message>
    <message>
      <source>Enregistrer sous…</source>
      <translation>Save As…</translation>
    </message>
    <message>
      <source>Enregistrez votre image</source>
      <translation>Save your picture</translation>
    </message>
    <message>
      <source>Enregistrez votre image sous un autre nom</source>
      <translation>Save your picture under another name</translation>
    </message>
    <message>
      <source>Enregistré : %1</source>
      <translation>Saved: %1</translation>
    </message>
    <message>
      <source>Enregistré : %1 ; crédits des images enregistrés dans %2</source>
      <translation>Saved: %1; picture credits saved in %2</translation>
    </message>
    <message>
      <source>Fichiers récents</source>
      <translation>Recent Files</translation>
    </message>
    <message>
      <source>Le poster ne peut plus être lu : %1</source>
      <translation>The poster can no longer be read: %1</translation>
    </message>
    <message>
      <source>Ouvrez une photo ou déposez-la ici</source>
      <translation>Open a photo or drop it here</translation>
    </message>
    <message>
      <source>Ouvrir la page d'aide dans votre navigateur web</source>
      <translation>Open the help page in your web browser</translation>
    </message>
    <message>
      <source>Ouvrir…</source>
      <translation>Open…</translation>
    </message>
    <message>
      <source>Poster enregistré : %1</source>
      <translation>Poster saved: %1</translation>
    </message>
    <message>
      <source>Poster enregistré : %1 ; crédits des images enregistrés dans %2</source>
      <translation>Poster saved: %1; image credits saved in %2</translation>
    </message>
    <message>
      <source>Quitter</source>
      <translation>Quit</translation>
    </message>
    <message>
      <source>Quittez TESSERINE</source>
      <translation>Quit TESSERINE</translation>
    </message>
    <message>
      <source>Rétablir</source>
      <translation>Redo</translation>
    </message>
    <message>
      <source>Rétablissez l'opération annulée</source>
      <translation>Redo the undone operation</translation>
    </message>
    <message>
      <source>Sauver la mosaïque</source>
      <translation>Save the mosaic</translation>
    </message>
    <message>
      <source>Taille réelle</source>
      <translation>Actual Size</translation>
    </message>
    <message>
      <source>Travail arrêté</source>
      <translation>Work stopped</translation>
    </message>
    <message>
      <source>Utilisez la molette de votre souris pour zoomer et dézoomer</source>
      <translation>Use your mouse wheel to zoom in and out</translation>
    </message>
    <message>
      <source>Zoom : %1%</source>
      <translation>Zoom: %1%</translation>
    </message>
    <message>
      <source>Zoomer</source>
      <translation>Zoom in</translation>
    </message>
    <message>
      <source>É&amp;dition</source>
      <translation>&amp;Edit</translation>
    </message>
  </context>
  <context>
    <name>tesserine::MosaicSettingsWindow</name>
    <message>
      <source>%1 images sur %2 n'ont pas pu être lues ; un point d'interrogation les remplace :</source>
      <translation>%1 pictures of %2 could not be read; a question mark stands in for them:</translation>
    </message>
    <message>
      <source>1 image sur %1 n'a pas pu être lue ; un point d'interrogation la remplace :</source>
      <translation>1 picture of %1 could not be read; a question mark stands in for it:</translation>
    </message>
    <message>
      <source>Ajustement fin des couleurs</source>
      <translation>Fine colour adjustment</translation>
    </message>
    <message>
      <source>Aléatoire</source>
      <translation>Random</translation>
    </message>
    <message>
      <source>Appliquer</source>
      <translation>Apply</translation>
    </message>
    <message>
      <source>Au hasard</source>
      <translation>At random</translation>
    </message>
    <message>
      <source>Chercher des images sur le web</source>
      <translation>Search the web for pictures</translation>
    </message>
    <message>
      <source>Choisir un dossier contenant des images</source>
      <translation>Choose a folder of pictures</translation>
    </message>
    <message>
      <source>Choisissez le type de mosaïque</source>
      <translation>Choose the kind of mosaic</translation>
    </message>
    <message>
      <source>Colorimétrie</source>
      <translation>Colours</translation>
    </message>
    <message>
      <source>Couleur</source>
      <translation>Colour</translation>
    </message>
    <message>
      <source>Couleur d'arrière plan</source>
      <translation>Background colour</translation>
    </message>
    <message>
      <source>Créer la mosaïque</source>
      <translation>Make the mosaic</translation>
    </message>
    <message>
      <source>Créer le poster</source>
      <translation>Make the poster</translation>
    </message>
    <message>
      <source>Distance sans répétition</source>
      <translation>Distance without repeats</translation>
    </message>
    <message>
      <source>Harmonie des couleurs (%)</source>
      <translation>Colour harmony (%)</translation>
    </message>
    <message>
      <source>Images différentes</source>
      <translation>Different pictures</translation>
    </message>
    <message>
      <source>Impossible : %1 vignettes de %2 px font une mosaïque de %3 px de long, au-delà de la limite de %4 px des posters. Choisissez une impression plus petite ou une résolution plus basse.</source>
      <translation>Not possible: %1 tiles of %2 px make a mosaic %3 px long, past the posters' limit of %4 px. Choose a smaller print or a lower resolution.</translation>
    </message>
    <message>
      <source>Impossible : %1 vignettes sur les %2 px que l'impression donne au grand côté feraient %3 px chacune, moins de %4. Choisissez de %5 à %6 vignettes, ou une impression plus grande.</source>
      <translation>Not possible: %1 tiles along the %2 px the print gives the longer side would be %3 px each, under %4. Choose %5 to %6 tiles, or a larger print.</translation>
    </message>
    <message>
      <source>Impossible : %1 vignettes sur les %2 px que l'impression donne au grand côté feraient %3 px chacune, plus de %4. Choisissez au moins %5 vignettes, ou une impression plus petite.</source>
      <translation>Not possible: %1 tiles along the %2 px the print gives the longer side would be %3 px each, over %4. Choose at least %5 tiles, or a smaller print.</translation>
    </message>
    <message>
      <source>Impossible : l'impression ne donne que %1 px au grand côté de la mosaïque, trop peu pour %2 vignettes de %3 px. Choisissez une impression plus grande ou une résolution plus haute.</source>
      <translation>Not possible: the print gives the mosaic's longer side only %1 px, too few for %2 tiles of %3 px. Choose a larger print or a higher resolution.</translation>
    </message>
    <message>
      <source>Impossible : seules %1 vignettes de %2 px tiennent sur les %3 px que l'impression donne au grand côté ; il en faut au moins %4. Choisissez des vignettes de %5 à %6 px, ou une impression plus grande.</source>
      <translation>Not possible: only %1 tiles of %2 px fit along the %3 px the print gives the longer side; at least %4 are needed. Choose tiles of %5 to %6 px, or a larger print.</translation>
    </message>
    <message>
      <source>Inclinaison</source>
      <translation>Tilt</translation>
    </message>
    <message>
      <source>La taille des vignettes suit le nombre</source>
      <translation>The tile size follows the count</translation>
    </message>
    <message>
      <source>Le cache des analyses d'images (%1) ne peut pas être utilisé : les images sont analysées à chaque mosaïque.</source>
      <translation>The picture analysis cache (%1) cannot be used: the pictures are analysed for every mosaic.</translation>
    </message>
    <message>
      <source>Le cache des analyses d'images (%1) ne peut pas être écrit (dossier en lecture seule ou disque plein) : les analyses de cette mosaïque n'y sont pas gardées.</source>
      <translation>The picture analysis cache (%1) cannot be written (read-only folder or full disk): this mosaic's analyses are not kept in it.</translation>
    </message>
    <message>
      <source>Le nombre de vignettes suit la taille</source>
      <translation>The tile count follows the size</translation>
    </message>
    <message>
      <source>Marge</source>
      <translation>Margin</translation>
    </message>
    <message>
      <source>Meilleure correspondance</source>
      <translation>Best match</translation>
    </message>
    <message>
      <source>Meilleure correspondance : %1 photos sur %2 utilisées, la plus utilisée %3 fois</source>
      <translation>Best match: %1 of %2 photos used, the most used %3 times</translation>
    </message>
    <message>
      <source>Mosaïque : %1 × %2 px — %3 × %4 %5 à %6 ppp — vignettes de %7 %5</source>
      <translation>Mosaic: %1 × %2 px — %3 × %4 %5 at %6 dpi — tiles of %7 %5</translation>
    </message>
    <message>
      <source>Mosaïque : %1 × %2 px — %3 × %4 %5 à %6 ppp — vignettes de %7 %5 : moins de 1 cm, peu lisibles imprimées</source>
      <translation>Mosaic: %1 × %2 px — %3 × %4 %5 at %6 dpi — tiles of %7 %5: under 1 cm, hard to make out in print</translation>
    </message>
    <message>
      <source>Mosaïque d'images</source>
      <translation>Photo mosaic</translation>
    </message>
    <message>
      <source>Mosaïque de l'image affichée</source>
      <translation>Mosaic of the picture shown</translation>
    </message>
    <message>
      <source>Même image</source>
      <translation>Same picture</translation>
    </message>
    <message>
      <source>Niveaux de gris</source>
      <translation>Gray levels</translation>
    </message>
    <message>
      <source>Nombre d'images horizontales</source>
      <translation>Tiles across</translation>
    </message>
    <message>
      <source>Nombre d'images verticales</source>
      <translation>Tiles down</translation>
    </message>
    <message>
      <source>Nombre de pixels par image</source>
      <translation>Pixels per tile</translation>
    </message>
    <message>
      <source>Placement des vignettes</source>
      <translation>Tile placement</translation>
    </message>
    <message>
      <source>Recherche web</source>
      <translation>Web search</translation>
    </message>
    <message>
      <source>Résolution (ppp)</source>
      <translation>Resolution (dpi)</translation>
    </message>
    <message>
      <source>Sans limite</source>
      <translation>No limit</translation>
    </message>
    <message>
      <source>Superposition de l'mage d'origine (%)</source>
      <translation>Overlay of the original picture (%)</translation>
    </message>
    <message>
      <source>Taille d'impression</source>
      <translation>Print size</translation>
    </message>
    <message>
      <source>Utilisation maximale d'une image</source>
      <translation>Most uses of one picture</translation>
    </message>
    <message>
      <source>Utiliser chaque image au moins une fois</source>
      <translation>Use every picture at least once</translation>
    </message>
    <message>
      <source>cm</source>
      <translation>cm</translation>
    </message>
    <message>
      <source>po</source>
      <translation>in</translation>
    </message>
    <message>
      <source>pouces</source>
      <translation>inches</translation>
    </message>
  </context>
  <context>
    <name>tesserine::PosterStrip</name>
    <message>
      <source>Enregistrer, filtrer et créer une mosaïque agissent sur l'image de travail.</source>
      <translation>Saving, filters and mosaics act on the working picture.</translation>
    </message>
    <message>
      <source>Montre de nouveau l'image de travail</source>
      <translation>Shows the working picture again</translation>
    </message>
    <message>
      <source>Ouvre la page du poster dans votre navigateur web</source>
      <translation>Opens the poster's page in your web browser</translation>
    </message>
    <message>
      <source>Ouvrir la page zoomable</source>
      <translation>Open the zoomable page</translation>
    </message>
    <message>
      <source>Poster : %1 — %2 × %3 px</source>
      <translation>Poster: %1 — %2 × %3 px</translation>
    </message>
    <message>
      <source>Revenir à l'image</source>
      <translation>Back to the picture</translation>
    </message>
  </context>
  <context>
    <name>tesserine::PreviewMaker</name>
    <message>
      <source>L'aperçu s'affichera une fois les vignettes choisies et une mosaïque créée avec elles.</source>
      <translation>The preview will show once the tiles are chosen and a mosaic made with them.</translation>
    </message>
    <message>
      <source>Pas d'aperçu au-delà de %1 vignettes sur la longueur de la mosaïque.</source>
      <translation>No preview past %1 tiles along the mosaic.</translation>
    </message>
  </context>
  <context>
    <name>tesserine::PreviewPanel</name>
    <message>
      <source>Aperçu</source>
      <translation>Preview</translation>
    </message>
  </context>
  <context>
    <name>tesserine::WebSearchWindow</name>
    <message>
      <source>Adresse</source>
      <translation>Address</translation>
    </message>
    <message>
      <source>Arrêter</source>
      <translation>Stop</translation>
    </message>
    <message>
      <source>Choisir ces images</source>
      <translation>Choose these pictures</translation>
    </message>
    <message>
      <source>Dans la limite de</source>
      <translation>Up to</translation>
    </message>
    <message>
      <source>La recherche a échoué.</source>
      <translation>The search failed.</translation>
    </message>
    <message>
      <source>Le service a refusé la recherche (%1) ; réessayez plus tard.</source>
      <translation>The service refused the search (%1); try again later.</translation>
    </message>
    <message>
      <source>Le service limite les requêtes ; réessayez dans %1 s.</source>
      <translation>The service limits its requests; try again in %1 s.</translation>
    </message>
    <message>
      <source>Le site ne répond pas comme attendu (%1).</source>
      <translation>The site does not answer as expected (%1).</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
    <message>
      <source>Pas de connexion : vérifiez l'accès à Internet.
(%1 ne répond pas)</source>
      <translation>No connection: check the access to the Internet.
(%1 does not answer)</translation>
    </message>
    <message>
      <source>Recherche arrêtée : %1 images retenues</source>
      <translation>Search stopped: %1 pictures kept</translation>
    </message>
    <message>
      <source>Recherche en cours… %1 images retenues</source>
      <translation>Searching… %1 pictures kept</translation>
    </message>
    <message>
      <source>Recherche terminée : %1 images retenues</source>
      <translation>Search finished: %1 pictures kept</translation>
    </message>
    <message>
      <source>Rechercher</source>
      <translation>Search</translation>
    </message>
    <message>
      <source>Rechercher sur internet les mosaïques</source>
      <translation>Search the internet for the mosaic's pictures</translation>
    </message>
    <message>
      <source>Site de photos (adresse)</source>
      <translation>Photo site (address)</translation>
    </message>
    <message>
      <source>Source</source>
      <translation>Source</translation>
    </message>
    <message>
      <source>images</source>
      <translation>pictures</translation>
    </message>
  </context>
</TS>
