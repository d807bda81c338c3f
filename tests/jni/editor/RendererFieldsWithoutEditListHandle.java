package editor;

/** An object with the renderer's fields except "editListHandle". */
final class RendererFieldsWithoutEditListHandle {
  long editProcessorHandle;
  boolean isEditListValid;
  boolean isNDEEnabled;
}
