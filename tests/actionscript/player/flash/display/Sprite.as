package flash.display
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class Sprite extends DisplayObjectContainer
    {
    }
}
