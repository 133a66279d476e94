// The service's own windows: the gallery of installed characters (moving
// previews) and the audio settings.
#pragma once

#include <QPoint>

class CharacterService;
class QWidget;

QWidget *makeGallery(CharacterService *service, QPoint at);
QWidget *makeAudioSheet(CharacterService *service);
